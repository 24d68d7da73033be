#!/usr/bin/env bash
# The web page end to end: headless Chromium drives the page in a QEMU guest against
# the simulated hand control behind the guest's 16550A (tests/web-guest/web-guest.sh
# has the guest). Chromium lists only real serial ports, never a pseudo-terminal, so
# the guest's kernel UART is what the page opens.
#
#   tests/web-guest/run-web-guest-tests.sh [--verbose]
#
# Two boots, a simulator each (the simulator's flash is dumped when it stops):
#   main:  the harness's own probe page (Web Serial reaches the HC), "HC. Version", an
#          image of the wrong hardware refused, a whole update (the flash then
#          compared with the image; screenshots before, during and after), and the page
#          from a non-secure origin, which has no Web Serial;
#   stall: the HC stops answering mid-update (no status for one chunk): the failure
#          message; then the retry finishes (the flash compared with the image).
# Prints "PASS: ..." or "FAIL: ..." for every check and a closing "N passed, N failed";
# exits non-zero when a check failed or a guest did not run to its end. The web
# page is the web build's output (QUORVEL_WEB_PAGE names another folder).
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VERBOSE=0
case ${1:-} in
    --verbose) VERBOSE=1 ;;
    "") ;;
    *) echo "usage: $0 [--verbose]" >&2; exit 2 ;;
esac
fail_setup() { echo "run-web-guest-tests: $*" >&2; exit 2; }

source "$ROOT/tests/web-guest/web-guest.sh"
source "$ROOT/scripts/lib/checks.sh"
trap web_guest_stop EXIT
trap 'exit 130' INT TERM

web_guest_prepare "$ROOT/build-guest/web-guest-tests"
CHECKS_VERBOSE=$VERBOSE
checks_start "$WORK"
echo "-- image: $IMAGE ($IMAGE_CHUNKS chunks of 128 bytes sent), page: $WEB_PAGE"

# The guest's checks, counted here with the host's.
guest_checks() { # boot
    local line
    while IFS= read -r line; do
        case $line in
            PASS:\ *) pass "${line#PASS: }" ;;
            FAIL:\ *) fail "${line#FAIL: }" ;;
        esac
    done <"$WORK/$1/out/checks.txt"
    # What the driver wrote beside its checks (why a check failed, the figures).
    grep -v -e '^PASS: ' -e '^FAIL: ' "$WORK/$1/out/guest.log" | grep -v '^serinfo\|^[0-9]: uart' | sed 's/^/    /'
}

fault_fired() { # boot, fault as given
    grep -q " fault $2\$" "$WORK/$1/sim.record" || { echo "the fault $2 never fired"; return 1; }
}

# The refused image: up to the mark the driver sent after it ("z", an unknown byte)
# the HC took identifies only, no segment select, erase or chunk.
nothing_written_before_mark() { # boot
    local record=$WORK/$1/sim.record
    grep -q ' unknown 7A$' "$record" || { echo "no mark in the record"; return 1; }
    awk '/ unknown 7A$/ { exit } $3 == "cmd" && $4 != "I" { print; bad = 1 } END { exit bad }' "$record" ||
        { echo "the HC took the commands above before the refused image's mark"; return 1; }
}

if web_guest_boot main "probe version wrong-hardware update no-serial" 115200; then
    guest_checks main
    check "the refused image sent the HC no select, erase or chunk" nothing_written_before_mark main
    check "after the page's whole update the simulator's flash holds the image" \
        image_in_flash "$WORK/main/sim.flash" "$IMAGE" "$PRISTINE"
else
    fail "the guest of the boot 'main' ran to its end"
fi

# The HC gives no status for a chunk of the first update, half-way through its
# chunks: the loader's time-out, then the failure; the retry is the same update.
STALL=none@D$((IMAGE_CHUNKS / 2))
if web_guest_boot stall "stall" 115200 --fault "$STALL"; then
    guest_checks stall
    check "the simulator stalled the first update ($STALL)" fault_fired stall "$STALL"
    check "after the retry the simulator's flash holds the image" \
        image_in_flash "$WORK/stall/sim.flash" "$IMAGE" "$PRISTINE"
else
    fail "the guest of the boot 'stall' ran to its end"
fi

checks_end
