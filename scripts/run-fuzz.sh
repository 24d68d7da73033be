#!/usr/bin/env bash
# Builds the protocol fuzzer (clang-14, libFuzzer with AddressSanitizer and UBSan) and
# runs it for about a minute: first every seed in fuzz/corpus/, then fresh inputs.
# Exits non-zero on a crash, a sanitizer report, a hang (an input running 10 s of real
# time; the fuzz build's waits run on a virtual clock, so none should take more than
# milliseconds) or a verdict of the fuzzer's judges (a success the HC's answers did
# not earn, a command out of order, the port left open, a wait past its limit).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QUORVEL_FUZZ_SECONDS:-55}
work=build-fuzz/fuzz-run
fuzzer=build-fuzz/fuzz/quorvel-protocol-fuzzer

echo "== Building the fuzz preset"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target quorvel-protocol-fuzzer

# Fresh inputs go into a corpus of this run's own; the seeds stay as committed.
rm -rf "$work"
mkdir -p "$work/corpus"
cp fuzz/corpus/* "$work/corpus/"
options=(-timeout=10 -max_len=1024 -print_final_stats=1 -artifact_prefix="$work/")

echo "== Seeds: $fuzzer -runs=0 fuzz/corpus"
"$fuzzer" "${options[@]}" -runs=0 fuzz/corpus 2>"$work/seeds.log" || {
  cat "$work/seeds.log"
  echo "FAILED: a seed input failed" >&2
  exit 1
}
grep -E '^#[0-9]+[[:space:]]+DONE' "$work/seeds.log" || true

echo "== Fuzzing for ${seconds} s: $fuzzer ${options[*]} -max_total_time=$seconds $work/corpus"
status=0
"$fuzzer" "${options[@]}" -max_total_time="$seconds" "$work/corpus" 2>"$work/fuzz.log" || status=$?
grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$work/fuzz.log" || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$work/fuzz.log" || true
if [ "$status" -ne 0 ]; then
  # The judge's verdict with the transcript, and the end of the sanitizer's report.
  grep -E -A40 '^(Link|EraseProgram|EraseDatabase|WriteBlock|Update): ' "$work/fuzz.log" | head -60 || true
  grep -v -E '^#[0-9]+[[:space:]]' "$work/fuzz.log" | tail -25
  ls "$work"/crash-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
  echo "FAILED: the fuzzer stopped with status $status; replay with: $fuzzer <artifact>" >&2
  exit 1
fi
echo "Fuzzing passed: no crash, no hang, no unearned success."
