#!/usr/bin/env bash
# The Windows programs' CPU during an update under Wine, beside the Linux figures of
# the same case: the quick benchmark (hardware 3 with its database, no latency) runs
# the command-line tool and the Qt window, then QuorvelLoader.exe updates the same
# simulated HC from the same image, driven through its window by the UI probe, and
# its CPU time is read from outside; then quorvel-cli and quorvel-cli.exe update it
# one after the other, each with its time per exchange beyond the protocol's bound
# (tests/wine/run-wine-tests.sh --bench).
# Needs what bench/run.sh and tests/wine/run-wine-tests.sh need. About three minutes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BENCH_BUILD:-$root/build}"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j8 --target quorvel-bench quorvel-bench-spawn quorvel-bench-floor quorvel-bench-wait \
    quorvel-bench-window quorvel-cli quorvel-hcsim quorvel-mkimage >/dev/null
linux=$("$build/bench/quorvel-bench" --build "$build" --quick --keep)
work=$(sed -n 's/^work folder kept: //p' <<<"$linux")
trap 'rm -rf "$work"' EXIT
sed '/^work folder kept: /d' <<<"$linux"
echo
QUORVEL_LINUX_BUILD="$build" bash "$root/tests/wine/run-wine-tests.sh" --bench "$work/bench-hw3.QVF"
