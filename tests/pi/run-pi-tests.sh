#!/usr/bin/env bash
# Cross-builds the Raspberry Pi programs and runs them here under qemu-user.
#
#   tests/pi/run-pi-tests.sh [arm64] [armhf]      (both when none is named)
#
# For each target: the preset of that name (cmake/<triple>.cmake, build-<target>/)
# builds the core, the Qt window, quorvel-cli, the simulator, the image generator and
# the tests, with Debian's cross compiler, the target's Qt from Debian's multiarch
# packages (qt6-base-dev:arm64, :armhf) and GoogleTest built from its sources; ctest
# runs every test of it under qemu-user (the preset's emulator, with / as
# QEMU_LD_PREFIX, where the multiarch packages put the target's loader and libraries;
# the window's tests on Qt's offscreen platform); then one whole update: the
# target's quorvel-cli against the target's simulator, both under qemu-user, with the
# flash compared to the image.
# 32-bit Raspberry Pi OS is armhf, 64-bit is arm64.
#
# Installs its Debian packages first (scripts/packages.sh, PI_PACKAGES; as root, or it
# prints the apt-get line). Exits non-zero when a build, a test or the update failed.
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(arm64 armhf)
fail_setup() { echo "run-pi-tests: $*" >&2; exit 2; }

source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/lib/sim.sh"
bash "$ROOT/scripts/ensure-packages.sh" "${PI_PACKAGES[@]}" || fail_setup "packages are missing"

FAILED=0
SIM_PID=
trap 'sim_stop' EXIT
trap 'exit 130' INT TERM

# One whole update on the target's programs. The simulator publishes its pty in a
# folder of this run's own, and the tool is given that path: no real port is touched.
whole_update() { # target, build folder, qemu program, sysroot
    local target=$1 build=$2 qemu=$3 sysroot=$4
    local work=$build/pi-update
    rm -rf "$work"
    mkdir -p "$work"
    export QEMU_LD_PREFIX=$sysroot
    "$qemu" "$build/tools/mkimage/quorvel-mkimage" --hardware 3 --database 2.08 --seed 5 "$work/image.QVF" >/dev/null ||
        { echo "FAIL: $target: quorvel-mkimage"; return 1; }
    if ! sim_start "$work/sim.out" "$qemu" "$build/tools/hcsim/quorvel-hcsim" --link "$work/hc" --baud 115200 \
        --hardware 3.02 --firmware 4.12 --database 2.07 --dump "$work/flash"; then
        unset QEMU_LD_PREFIX
        echo "FAIL: $target: quorvel-hcsim did not get ready"
        return 1
    fi
    local started=$SECONDS status=0
    XDG_STATE_HOME=$work/state timeout 300 "$qemu" "$build/cli/quorvel-cli" update "$work/image.QVF" --port "$work/hc" \
        >"$work/cli.out" 2>"$work/cli.err" </dev/null || status=$?
    sim_stop
    unset QEMU_LD_PREFIX
    if [ "$status" != 0 ] || ! grep -qx 'Update Complete.' "$work/cli.out"; then
        echo "FAIL: $target: quorvel-cli update (exit $status):"
        tail -n 5 "$work/cli.out" "$work/cli.err"
        return 1
    fi
    # From 0x8000 on, the flash is the image (below it: the HC's boot code and entries).
    if ! cmp <(tail -c +$((0x8000 + 1)) "$work/flash") <(tail -c +$((0x8000 + 1)) "$work/image.QVF"); then
        echo "FAIL: $target: the simulator's flash does not hold the image"
        return 1
    fi
    echo "PASS: $target: quorvel-cli update against quorvel-hcsim under qemu-user: exit 0, 'Update Complete.', flash holds the image ($((SECONDS - started)) s)"
}

for target in "${targets[@]}"; do
    case $target in
        arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64-static ;;
        armhf) triple=arm-linux-gnueabihf qemu=qemu-arm-static ;;
        *) fail_setup "unknown target $target (arm64, armhf)" ;;
    esac
    build=$ROOT/build-$target
    echo "== $target: cross-build with $triple-g++"
    started=$SECONDS
    if ! (cd "$ROOT" && cmake --preset "$target" >/dev/null && cmake --build --preset "$target" >"$build/build.log" 2>&1); then
        tail -n 30 "$build/build.log"
        echo "FAIL: $target: the build failed; see $build/build.log"
        FAILED=$((FAILED + 1))
        continue
    fi
    echo "-- $target: built in $((SECONDS - started)) s; quorvel-cli is $(readelf -h "$build/cli/quorvel-cli" |
        sed -n 's/^ *\(Class\|Machine\): *//p' | tr '\n' ' ')"
    echo "== $target: the tests under $qemu"
    started=$SECONDS
    if (cd "$ROOT" && ctest --preset "$target" >"$build/ctest.log" 2>&1); then
        echo "PASS: $target: ctest: $(grep -E '^[0-9]+% tests passed' "$build/ctest.log") ($((SECONDS - started)) s)"
    else
        grep -E -A40 '^The following tests FAILED|^[0-9]+% tests passed' "$build/ctest.log"
        echo "FAIL: $target: ctest ($((SECONDS - started)) s); see $build/ctest.log"
        FAILED=$((FAILED + 1))
    fi
    echo "== $target: one whole update"
    whole_update "$target" "$build" "$(command -v $qemu)" / || FAILED=$((FAILED + 1))
done

[ "$FAILED" = 0 ] && echo "Raspberry Pi builds: everything passed" || echo "Raspberry Pi builds: $FAILED failed"
[ "$FAILED" = 0 ]
