# shellcheck shell=bash
# The browser's test guest, sourced by tests/web-guest/run-web-guest-tests.sh and
# bench/web-guest.sh (bash):
#
#   source tests/web-guest/web-guest.sh
#   web_guest_prepare "$work"                   # packages, builds, node modules, images, initramfs
#   web_guest_boot main "probe version" 115200  # one boot: the simulator on the host, the cases in the guest
#   ... $WORK/main/checks.txt, figures.txt, sim.flash, sim.record ...
#
# The guest is Debian's kernel with a busybox initramfs (tests/web-guest/init) that
# mounts the host's root read-only over 9p under a tmpfs and runs
# tests/web-guest/guest-run.sh in it: the host's chromium and node drive the page
# (tests/web-guest/drive.mjs, over Chromium's DevTools pipe: cdp.mjs) against the simulated hand control
# behind the guest's second 16550A, ttyS1. QEMU carries that UART onto the
# simulator's pseudo-terminal here (the host-tty back end, so the browser's rate
# reaches the simulator, which answers only at its one rate). The first UART, ttyS0,
# gets SeaBIOS's banner at 9600 and is wired to nothing; the page sees it as a
# second port where nothing answers.
#
# The caller defines fail_setup (a sentence; it is expected to exit).

WEB_GUEST_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WEB_GUEST_TESTS=$WEB_GUEST_ROOT/tests/web-guest
source "$WEB_GUEST_ROOT/scripts/packages.sh"
source "$WEB_GUEST_ROOT/scripts/lib/sim.sh"
source "$WEB_GUEST_ROOT/scripts/lib/guest.sh"

# The web page's static files: the web build's output (built here), or a folder of
# them named by QUORVEL_WEB_PAGE (used as it is).
WEB_PAGE=${QUORVEL_WEB_PAGE:-$WEB_GUEST_ROOT/build-web/page}
# The page's port in the guest (the policy names its origin).
WEB_GUEST_HTTP_PORT=8031
# One 128-byte chunk in this many is kept in the whole-update image: 249 chunks sent
# of the 1 MB image's 7936 from 0x8000 on, every erase and pass of a real update
# still there.
WEB_GUEST_KEEP_ONE_IN=${QUORVEL_WEB_GUEST_KEEP_ONE_IN:-32}

web_guest_prepare() { # work folder
    WORK=$1
    bash "$WEB_GUEST_ROOT/scripts/ensure-packages.sh" "${WEB_GUEST_PACKAGES[@]}" || fail_setup "packages are missing"
    local tool
    for tool in qemu-system-x86_64 chromium node; do
        command -v $tool >/dev/null || fail_setup "$tool is missing"
    done
    [ -x /bin/busybox ] && ! readelf -l /bin/busybox 2>/dev/null | grep -q INTERP ||
        fail_setup "/bin/busybox is missing or not static (busybox-static)"
    guest_kernel || fail_setup "no readable /boot/vmlinuz-* with its modules (linux-image-amd64)"
    # Chromium itself, not Debian's wrapper script (which reads settings meant for a
    # desktop session).
    CHROMIUM=/usr/lib/chromium/chromium
    [ -x "$CHROMIUM" ] || CHROMIUM=$(command -v chromium)

    rm -rf "$WORK"
    mkdir -p "$WORK"
    local build=$WEB_GUEST_ROOT/build-guest
    if ! (cd "$WEB_GUEST_ROOT" && cmake --preset guest &&
        cmake --build --preset guest --target quorvel-cli quorvel-hcsim quorvel-mkimage) >"$WORK/build.log" 2>&1; then
        tail -n 30 "$WORK/build.log" >&2
        fail_setup "the guest build failed; see $WORK/build.log"
    fi
    if [ -z "${QUORVEL_WEB_PAGE:-}" ] && ! (cd "$WEB_GUEST_ROOT" && cmake --preset web && cmake --build --preset web) \
        >"$WORK/build-web.log" 2>&1; then
        tail -n 30 "$WORK/build-web.log" >&2
        fail_setup "the web build failed; see $WORK/build-web.log"
    fi
    [ -f "$WEB_PAGE/index.html" ] || fail_setup "no web page in $WEB_PAGE (index.html)"
    WEB_GUEST_CLI=$build/cli/quorvel-cli
    HCSIM=$build/tools/hcsim/quorvel-hcsim
    local mkimage=$build/tools/mkimage/quorvel-mkimage

    # The images: a thinned one of the HC's hardware (database 2.08, one newer than
    # the simulator's 2.07) and one of hardware 4, which a 3.02 HC must refuse.
    IMAGE=$WORK/synthetic-hw3-sparse.QVF
    WRONG_IMAGE=$WORK/synthetic-hw4.QVF
    "$mkimage" --hardware 3 --database 2.08 --seed 7 "$WORK/synthetic-hw3.QVF" >/dev/null &&
        node "$WEB_GUEST_TESTS/thin-image.mjs" "$WORK/synthetic-hw3.QVF" "$IMAGE" "$WEB_GUEST_KEEP_ONE_IN" &&
        "$mkimage" --hardware 4 --database 2.08 --seed 7 "$WRONG_IMAGE" >/dev/null || fail_setup "the images were not made"
    # The chunks the loader sends for the image (those not all 0xFF), for a fault
    # aimed at a chunk within an update.
    IMAGE_CHUNKS=$(od -An -v -tx1 -w128 -j $((0x8000)) "$IMAGE" | grep -cv '^\( ff\)*$')

    # The initramfs: busybox, the init, and the modules for the virtio console, the
    # 9p shares and the overlay.
    STAGE=$WORK/initramfs
    MODDIR=/lib/modules/$KVER
    mkdir -p "$STAGE/bin" "$STAGE/modules"
    cp /bin/busybox "$STAGE/bin/busybox"
    install -m 755 "$WEB_GUEST_TESTS/init" "$STAGE/init"
    module_list base virtio_pci virtio_console 9pnet_virtio 9p overlay
    pack_initramfs "$WORK/initramfs.cpio"

    # The flash as the simulator starts, never written: what the boot code is held to.
    mkdir -p "$WORK/pristine"
    SIM_PROGRAM=$HCSIM sim_start_hc "$WORK/pristine/sim.out" "$WORK/pristine/hc" 115200 \
        "$WORK/pristine/sim.record" "$WORK/pristine/sim.flash" || fail_setup "the simulator did not get ready"
    sim_stop
    PRISTINE=$WORK/pristine/sim.flash
}

# One boot: a simulator of its own at BAUD (with its further options), the guest
# with its cases, the simulator stopped (its record and flash are written at exit).
# WORK/NAME holds what the boot left: checks.txt and figures.txt from the guest,
# guest.log (the driver's output), the screenshots, sim.record and sim.flash.
WEB_GUEST_QEMU_PID=
web_guest_boot() { # name, cases (space-separated), simulator baud, simulator options...
    local name=$1 cases=$2 baud=$3 dir=$WORK/$1
    shift 3
    mkdir -p "$dir/out"
    SIM_PROGRAM=$HCSIM sim_start_hc "$dir/sim.out" "$dir/hc" "$baud" "$dir/sim.record" "$dir/sim.flash" "$@" ||
        fail_setup "the simulator did not get ready"
    local case_list
    case_list=$(printf '"%s",' $cases)
    cat >"$dir/out/config.json" <<JSON
{
  "httpPort": $WEB_GUEST_HTTP_PORT,
  "baud": $baud,
  "cases": [${case_list%,}],
  "outDir": "/out",
  "hostOutDir": "$dir/out",
  "pageDir": "$WEB_PAGE",
  "probeDir": "$WEB_GUEST_TESTS/probe",
  "chromium": "$CHROMIUM",
  "cli": "$WEB_GUEST_CLI",
  "nativePort": "/dev/ttyS1",
  "images": { "good": "$IMAGE", "wrongHardware": "$WRONG_IMAGE" }
}
JSON
    local started=$SECONDS
    # TCG: KVM does not work on this machine's kind (a nested guest hangs after the
    # BIOS). no_timer_check: see tests/guest/run-guest-tests.sh (a busy host's TCG
    # fails the kernel's timer count at boot). Two UARTs only, so that the page's
    # port list is the two that exist.
    timeout "${WEB_GUEST_SECONDS:-900}" qemu-system-x86_64 -accel tcg -smp 2 -m 2048 -nodefaults -nographic \
        -no-reboot -monitor none -kernel "$KERNEL" -initrd "$WORK/initramfs.cpio" \
        -append "console=hvc0 quiet panic=-1 no_timer_check 8250.nr_uarts=2 quorvel.boot=$name quorvel.script=$WEB_GUEST_TESTS/guest-run.sh" \
        -serial null -chardev "serial,id=hc,path=$dir/hc" -serial chardev:hc \
        -device virtio-serial-pci -chardev "file,id=console,path=$dir/hvc0.txt" -device virtconsole,chardev=console \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$dir/out,mount_tag=out,security_model=none" \
        >"$dir/qemu.txt" 2>&1 </dev/null &
    WEB_GUEST_QEMU_PID=$!
    wait "$WEB_GUEST_QEMU_PID"
    local status=$?
    WEB_GUEST_QEMU_PID=
    sim_stop
    echo "-- boot $name: $((SECONDS - started)) s"
    if [ ! -f "$dir/out/guest.rc" ]; then
        echo "the guest of $name did not run to its end (qemu exit $status); its console:" >&2
        tail -n 15 "$dir/hvc0.txt" "$dir/qemu.txt" "$dir/out/guest.log" >&2 2>/dev/null
        return 1
    fi
}

web_guest_stop() { # what a boot left running, at the caller's exit
    [ -z "$WEB_GUEST_QEMU_PID" ] || { kill -TERM "$WEB_GUEST_QEMU_PID" 2>/dev/null; wait "$WEB_GUEST_QEMU_PID" 2>/dev/null; }
    sim_stop
}
