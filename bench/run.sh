#!/usr/bin/env bash
# The update benchmark: builds what it needs, then runs every case and prints the
# table. Options go to quorvel-bench (--quick for one case, --scan for the auto-detect
# row alone, --keep-one-in N, --keep).
# Takes about 10 minutes in full, under a minute with --quick or --scan.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BENCH_BUILD:-$root/build}"

cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvel-bench quorvel-bench-spawn quorvel-bench-floor quorvel-bench-wait quorvel-bench-window \
    quorvel-cli quorvel-hcsim quorvel-mkimage >/dev/null
exec "$build/bench/quorvel-bench" --build "$build" "$@"
