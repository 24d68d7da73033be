#!/usr/bin/env bash
# The arm64 packages in an arm64 Debian 12, run here under qemu-user.
#
#   tests/package/run-arm64-root-tests.sh
#
# Builds the two arm64 .debs, quorvel-cli and quorvel-loader
# (tests/package/make-deb.sh), and makes an arm64 Debian 12 root with mmdebstrap
# holding both and what they depend on, unpacked: apt resolves the
# package's Depends against bookworm, so a dependency that does not exist there fails
# here. The root is only unpacked ("extract"), not configured: configuring needs its
# programs to run, and this machine runs arm64 programs only when told to (no
# binfmt_misc). Then, with the root as qemu-aarch64-static's QEMU_LD_PREFIX (the
# root's loader, libraries, Qt plugins and fonts):
#   - the installed quorvel-cli updates the simulator (this machine's, from build/)
#     whole, through COM255 in a port folder of this run's own; the flash must equal
#     the image;
#   - the installed window opens on a virtual X server of this run's own.
# The downloaded packages are kept in build-arm64/arm64-root/archives for the next run.
set -u -o pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
fail_setup() { echo "run-arm64-root-tests: $*" >&2; exit 2; }
source scripts/packages.sh
source scripts/lib/sim.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" libgtest-dev "${PI_PACKAGES[@]}" "${PI_ROOT_PACKAGES[@]}" ||
    fail_setup "packages are missing"
[ "$(id -u)" = 0 ] || fail_setup "mmdebstrap makes the root with its files owned by root: run as root"
source tests/package/make-deb.sh
started=$SECONDS

echo "-- The arm64 packages"
make_deb arm64 || exit 1
echo "-- The simulator and the image generator (this machine's)"
cmake --preset default >/dev/null && cmake --build build -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
    --target quorvel-hcsim quorvel-mkimage >/dev/null || exit 1

work=$ROOT/build-arm64/arm64-root
target=$work/root
archives=$work/archives
rm -rf "$target" "$work/run"
mkdir -p "$archives" "$work/run/in"
# apt hands the path of a package given as a file to the root's side unchanged: the
# .debs are copied to the same paths inside the root while the root is made, and
# removed once the packages are unpacked (the hook after unpacking: this variant has
# no later one).
cli_deb=$work/run/in/${DEB_CLI##*/}
loader_deb=$work/run/in/${DEB_LOADER##*/}
cp "$DEB_CLI" "$DEB_LOADER" "$work/run/in/"
echo "-- mmdebstrap: an arm64 Debian 12 root with ${DEB_CLI##*/}, ${DEB_LOADER##*/} and their dependencies"
made=$SECONDS
if ! mmdebstrap --mode=root --variant=extract --architectures=arm64 --include="$cli_deb" --include="$loader_deb" \
    --setup-hook="mkdir -p \"\$1$work/run/in\" \"\$1/var/cache/apt/archives\" && cp '$cli_deb' '$loader_deb' \"\$1$work/run/in/\" && find '$archives' -name '*.deb' -exec cp -t \"\$1/var/cache/apt/archives/\" {} +" \
    --extract-hook="find \"\$1/var/cache/apt/archives\" -name '*.deb' ! -name 'quorvel-loader_*' ! -name 'quorvel-cli_*' -exec cp -t '$archives/' {} + ; rm -rf \"\$1$work/run/in\" && rmdir -p \"\$1$work/run\" 2>/dev/null; true" \
    bookworm "$target" >"$work/mmdebstrap.log" 2>&1; then
    tail -n 20 "$work/mmdebstrap.log"
    echo "FAIL: mmdebstrap could not make the root; see $work/mmdebstrap.log"
    exit 1
fi
echo "root made in $((SECONDS - made)) s: $(du -sh "$target" | cut -f1), $(ls "$archives" | wc -l) packages"
for f in /usr/bin/quorvel-cli /usr/bin/quorvel-loader /usr/share/doc/quorvel-cli/cli-json.md \
         /usr/share/mime/packages/com.quorvel.Loader.xml /usr/lib/aarch64-linux-gnu/qt6/plugins/platforms/libqxcb.so \
         /lib/ld-linux-aarch64.so.1; do
    [ -e "$target$f" ] || { echo "FAIL: the root has no $f"; exit 1; }
done
echo "the root's quorvel-cli: $(readelf -h "$target/usr/bin/quorvel-cli" | sed -n 's/^ *Machine: *//p')"

qemu=$(command -v qemu-aarch64-static) || fail_setup "no qemu-aarch64-static"
in_root() { QEMU_LD_PREFIX=$target "$qemu" "$target$1" "${@:2}"; }
FAILED=0
SIM_PID=
XVFB_PID=
LOADER_PID=
stop_all() {
    [ -z "$LOADER_PID" ] || { kill "$LOADER_PID" 2>/dev/null; wait "$LOADER_PID" 2>/dev/null; LOADER_PID=; }
    sim_stop
    display_stop
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# The port table's COM255 is the simulator's link in XDG_RUNTIME_DIR: a folder of this
# run's own, so no real port is named or opened.
export XDG_RUNTIME_DIR=$work/run/xdg XDG_STATE_HOME=$work/run/state
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
echo "\$ quorvel-cli --version"
in_root /usr/bin/quorvel-cli --version || FAILED=$((FAILED + 1))

echo "-- A whole update by the root's quorvel-cli"
build/tools/mkimage/quorvel-mkimage --hardware 3 --database 2.08 --seed 7 "$work/run/image.QVF" >/dev/null || exit 1
if sim_start "$work/run/sim.out" build/tools/hcsim/quorvel-hcsim --hardware 3.02 --firmware 4.12 --database 2.07 \
    --dump "$work/run/flash"; then
    echo "\$ quorvel-cli update image.QVF --port COM255"
    updated=$SECONDS status=0
    timeout 300 env QEMU_LD_PREFIX="$target" "$qemu" "$target/usr/bin/quorvel-cli" update "$work/run/image.QVF" --port COM255 </dev/null \
        >"$work/run/cli.out" 2>&1 || status=$?
    sim_stop
    # Progress lines end in carriage returns: each on its own line here.
    tr '\r' '\n' <"$work/run/cli.out" | grep -v '^$' | sed 's/^/    /' | tail -n 8
    # From 0x8000 on, the flash is the image (below it: the HC's boot code and entries).
    if [ "$status" = 0 ] && grep -qx 'Update Complete.' <(tr '\r' '\n' <"$work/run/cli.out") &&
        cmp -s <(tail -c +$((0x8000 + 1)) "$work/run/flash") <(tail -c +$((0x8000 + 1)) "$work/run/image.QVF"); then
        echo "PASS: the root's quorvel-cli updated the simulator whole: exit 0, 'Update Complete.', flash holds the image ($((SECONDS - updated)) s)"
    else
        echo "FAIL: the root's quorvel-cli update: exit $status, or the flash does not hold the image"
        FAILED=$((FAILED + 1))
    fi
else
    FAILED=$((FAILED + 1))
fi

echo "-- The root's window on a virtual X server"
if display_start "$work/run/display" 1024x768x24; then
    opened=$SECONDS
    # On the X server: the test command runs everything else offscreen.
    # Started as the desktop's "Open with" starts it, with an image's path.
    QT_QPA_PLATFORM=xcb QEMU_LD_PREFIX=$target "$qemu" "$target/usr/bin/quorvel-loader" "$work/run/image.QVF" \
        >"$work/run/window.log" 2>&1 </dev/null &
    LOADER_PID=$!
    shown=
    # Qt's first start under qemu-user on a busy machine can take many seconds.
    for _ in $(seq 600); do
        # The window as the desktop shows it: mapped and viewable, under its caption.
        for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Quorvel Firmware Loader"/ {print $1}'); do
            xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && shown=$id
        done
        [ -n "$shown" ] && break
        kill -0 "$LOADER_PID" 2>/dev/null || break
        sleep 0.1
    done
    if [ -n "$shown" ] && kill -0 "$LOADER_PID" 2>/dev/null; then
        echo "PASS: the root's quorvel-loader opened its window, \"Quorvel Firmware Loader\" $(xwininfo -id "$shown" |
            sed -n 's/^ *\(Width\|Height\): *//p' | paste -sd x) ($((SECONDS - opened)) s)"
    else
        if kill -0 "$LOADER_PID" 2>/dev/null; then
            echo "FAIL: the root's quorvel-loader showed no window within $((SECONDS - opened)) s (still running); it wrote:"
        else
            status=0
            wait "$LOADER_PID" 2>/dev/null || status=$?
            echo "FAIL: the root's quorvel-loader ended (exit $status) without showing its window; it wrote:"
        fi
        tail -n 10 "$work/run/window.log"
        FAILED=$((FAILED + 1))
    fi
else
    FAILED=$((FAILED + 1))
fi
stop_all

echo "arm64 root: $([ "$FAILED" = 0 ] && echo "everything passed" || echo "$FAILED failed") ($((SECONDS - started)) s)"
[ "$FAILED" = 0 ]
