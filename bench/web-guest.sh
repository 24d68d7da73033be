#!/usr/bin/env bash
# The web page's update time beside the native command-line tool's, both in the
# browser's QEMU guest (tests/web-guest/web-guest.sh) over the same 16550A, against
# the same simulated hand control, from the same image, in the same boot: first
# quorvel-cli (the guest build, build-guest/) with --port /dev/ttyS1, then the page in
# headless Chromium on the same port (found by an "HC. Version" first, untimed).
# Prints figures only; asserts nothing.
#
#   bash bench/web-guest.sh     # one boot, about two minutes on an idle host
#
# The simulator paces its line at 115200 baud (--line-rate). The image is the guest
# suite's: hardware 3 with database 2.08, one 128-byte chunk in 32 kept
# (QUORVEL_WEB_GUEST_KEEP_ONE_IN sets another density). Times are the guest's clock:
# the tool from its start to its exit, the page from the Update click to
# "Update Complete." on the page (read every 250 ms); and each update's span on the
# simulator's clock, from its first command to its last reply. Under TCG the guest runs
# several times slower than the host, and the page's WebAssembly more so than the
# tool's native code, so the ratio is that of this guest, not of a user's machine.
set -u -o pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fail_setup() { echo "web-guest bench: $*" >&2; exit 2; }
source "$ROOT/tests/web-guest/web-guest.sh"
trap web_guest_stop EXIT
trap 'exit 130' INT TERM

web_guest_prepare "$ROOT/build-guest/web-guest-bench" >/dev/null
web_guest_boot bench "bench" 115200 --line-rate >/dev/null || fail_setup "the guest did not run to its end"
figures=$WORK/bench/out/bench.json
failed=$(grep -c '^FAIL: ' "$WORK/bench/out/checks.txt" 2>/dev/null)
if [ ! -f "$figures" ] || [ "${failed:-1}" != 0 ]; then
    grep -v '^serinfo\|^[0-9]: uart' "$WORK/bench/out/guest.log" >&2
    echo "FAILED: an update did not succeed; no figures" >&2
    exit 1
fi
native=$(sed -n 's/.*"native":\([0-9.]*\).*/\1/p' "$figures")
web=$(sed -n 's/.*"web":\([0-9.]*\).*/\1/p' "$figures")
chunks=$(grep -c ' cmd P len=128 ' "$WORK/bench/sim.record")
# The two updates on the simulator's clock: the record split where nothing happened
# for half a second or more; a part of identifies alone is a search (the page's
# "HC. Version" in between), and the parts between two searches are one update.
# Each update's span, from its first command to its last event, and its exchanges
# (commands and chunks' data the HC took).
spans=$(awk '
    BEGIN { part = 0 }
    $3 == "cmd" || $3 == "data" || $3 == "reply" {
        if (n && $1 - last > 0.5) part++
        if (!(part in first)) first[part] = $1
        end[part] = $1; last = $1; n = 1
        if (($3 == "cmd" && $4 != "I") || $3 == "data") writes[part] = 1
        if ($3 == "cmd" || $3 == "data") exchanges[part]++
    }
    END {
        u = 0; previous = 0
        for (p = 0; p <= part; p++) {
            if (!(p in writes)) { previous = 0; continue }
            if (!previous) { u++; from[u] = first[p]; count[u] = 0 }
            to[u] = end[p]; count[u] += exchanges[p]; previous = 1
        }
        for (i = 1; i <= u; i++) printf "%.3f %d\n", to[i] - from[i], count[i]
    }' "$WORK/bench/sim.record")
echo "Web page against the native tool, one whole update each in the QEMU guest (TCG), 16550A at 115200 baud"
echo "image: hardware 3, database 2.08, $IMAGE_CHUNKS chunks of 128 bytes; the HC took $chunks chunk headers in both updates"
awk -v n="$native" -v w="$web" -v spans="$spans" 'BEGIN {
    split(spans, s, "[ \n]")
    printf "%-34s %8s %8s %10s\n", "front end", "wall s", "span s", "exchanges"
    printf "%-34s %8.1f %8.2f %10d\n", "quorvel-cli update --port ttyS1", n, s[1], s[2]
    printf "%-34s %8.1f %8.2f %10d\n", "web page in Chromium (headless)", w, s[3], s[4]
    r = w / n
    printf "ratio page / tool, wall: %.2f (goal <= 1.25: %s)\n", r, (r <= 1.25 ? "ok" : "MISS")
    if (s[1] > 0 && s[3] > 0) {
        printf "ratio page / tool, span: %.2f\n", s[3] / s[1]
        if (s[4] > 0) printf "the page'"'"'s time beyond the tool'"'"'s per exchange: %.1f ms\n", (s[3] - s[1]) * 1000 / s[4]
    }
}'
