#!/usr/bin/env bash
# The command-line tool for the oldest Raspberry Pis (Pi 1, Zero, Zero W: an ARM1176,
# ARMv6 with VFPv2), built by the armv6 preset (build-armv6/: Debian's armel cross
# compiler, linked statically), checked and run here under qemu-user as that CPU.
#
#   tests/pi/run-armv6-tests.sh
#
# Checks:
#   - the binary's build attributes (readelf -A): ARMv6 or older, no Thumb-2, no VFP
#     beyond VFPv2, and no dynamic loader (it runs on any 32-bit Pi system);
#   - `quorvel-cli --version` under `qemu-arm-static -cpu arm1176`;
#   - one whole update under that CPU against this machine's simulator (build/), on a
#     pseudo-terminal in a folder of this run's own, with the flash compared to the
#     image;
#   - as a control, when build-armhf/ holds an armhf quorvel-cli: that one must die
#     under the same CPU, or the emulated CPU proves nothing.
# Installs its Debian packages first (scripts/packages.sh, ARMV6_PACKAGES). Exits
# non-zero when a build or a check failed.
set -u -o pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
fail_setup() { echo "run-armv6-tests: $*" >&2; exit 2; }
source scripts/packages.sh
source scripts/lib/sim.sh
source scripts/lib/checks.sh
source scripts/lib/version.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${ARMV6_PACKAGES[@]}" || fail_setup "packages are missing"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

BUILD=$ROOT/build-armv6
CLI=$BUILD/cli/quorvel-cli
WORK=$BUILD/armv6-tests
rm -rf "$WORK"
mkdir -p "$WORK"
echo "== armv6: quorvel-cli with arm-linux-gnueabi-g++"
if ! { cmake --preset armv6 >/dev/null && cmake --build --preset armv6 --target quorvel-cli >"$WORK/build.log" 2>&1; }; then
    tail -n 30 "$WORK/build.log"
    fail_setup "the armv6 build failed; see $WORK/build.log"
fi
echo "-- the simulator and the image generator (this machine's, build/)"
cmake --preset default >/dev/null && cmake --build build -j"$jobs" --target quorvel-hcsim quorvel-mkimage >/dev/null ||
    fail_setup "the Linux build of the simulator failed"
qemu=$(command -v qemu-arm-static) || fail_setup "no qemu-arm-static"

SIM_PID=
trap 'sim_stop' EXIT
trap 'exit 130' INT TERM
checks_start "$WORK"

attributes=$(readelf -A "$CLI")
echo "$attributes" | grep -E 'Tag_(CPU_arch|THUMB_ISA_use|FP_arch):' | sed 's/^ */    /'
cpu_is_v6() {
    local arch
    arch=$(sed -n 's/^ *Tag_CPU_arch: *//p' <<<"$attributes")
    [[ $arch =~ ^v(4|5|6) ]] || { echo "Tag_CPU_arch: $arch" >&2; return 1; }
}
no_thumb2() { ! grep -q 'Tag_THUMB_ISA_use: Thumb-2' <<<"$attributes"; }
vfp_of_the_pi1() {
    local fp
    fp=$(sed -n 's/^ *Tag_FP_arch: *//p' <<<"$attributes")
    [ -z "$fp" ] || [ "$fp" = VFPv1 ] || [ "$fp" = VFPv2 ] || { echo "Tag_FP_arch: $fp" >&2; return 1; }
}
static_binary() { ! readelf -l "$CLI" | grep -q 'Requesting program interpreter'; }
check "quorvel-cli is built for ARMv6 or older (Tag_CPU_arch)" cpu_is_v6
check "quorvel-cli uses no Thumb-2" no_thumb2
check "quorvel-cli uses no VFP beyond the Pi 1's VFPv2" vfp_of_the_pi1
check "quorvel-cli is linked statically (no program interpreter)" static_binary

on_arm1176() { "$qemu" -cpu arm1176 "$@"; }
version_runs() {
    on_arm1176 "$CLI" --version >"$WORK/version.out" 2>&1 </dev/null || { cat "$WORK/version.out" >&2; return 1; }
    sed 's/^/    /' "$WORK/version.out"
    grep -qF "$PROJECT_VERSION" "$WORK/version.out"
}
check "quorvel-cli --version under qemu-arm -cpu arm1176" version_runs

whole_update() {
    build/tools/mkimage/quorvel-mkimage --hardware 3 --database 2.08 --seed 6 "$WORK/image.QVF" >/dev/null || return 1
    sim_start "$WORK/sim.out" build/tools/hcsim/quorvel-hcsim --link "$WORK/hc" --baud 115200 \
        --hardware 3.02 --firmware 4.12 --database 2.07 --dump "$WORK/flash" || return 1
    local status=0 started=$SECONDS
    XDG_STATE_HOME=$WORK/state XDG_RUNTIME_DIR=$WORK/run timeout 300 "$qemu" -cpu arm1176 "$CLI" \
        update "$WORK/image.QVF" --port "$WORK/hc" >"$WORK/cli.out" 2>"$WORK/cli.err" </dev/null || status=$?
    sim_stop
    tr '\r' '\n' <"$WORK/cli.out" | grep -v '^$' | tail -n 3 | sed 's/^/    /'
    [ "$status" = 0 ] || { echo "exit $status" >&2; tail -n 5 "$WORK/cli.err" >&2; return 1; }
    grep -qx 'Update Complete.' <(tr '\r' '\n' <"$WORK/cli.out") || return 1
    # From 0x8000 on, the flash is the image (below it: the HC's boot code and entries).
    cmp <(tail -c +$((0x8000 + 1)) "$WORK/flash") <(tail -c +$((0x8000 + 1)) "$WORK/image.QVF") || return 1
    echo "    the flash holds the image ($((SECONDS - started)) s)"
}
check "a whole update under qemu-arm -cpu arm1176 against the simulator" whole_update

if [ -x build-armhf/cli/quorvel-cli ]; then
    armhf_dies() {
        local status=0
        QEMU_LD_PREFIX=/ "$qemu" -cpu arm1176 build-armhf/cli/quorvel-cli --version >"$WORK/armhf.out" 2>&1 </dev/null ||
            status=$?
        echo "    the armhf build under -cpu arm1176: exit $status, $(tail -n 1 "$WORK/armhf.out")"
        [ "$status" != 0 ]
    }
    check "control: the armhf (ARMv7) quorvel-cli fails under the same CPU" armhf_dies
fi
checks_end
