#!/usr/bin/env bash
# Runs quorvel-cli inside a small Linux guest in QEMU, on a real kernel UART and on
# the two families of USB adapters users have: FTDI's and CDC-ACM.
#
#   tests/guest/run-guest-tests.sh [--verbose] [--boot NAME]...
#
# (--boot runs only the boots named: rate-9600 rate-38400 line faults console ftdi acm
# pl011-rate-9600 pl011-rate-38400 pl011-rate-57600 pl011-line.)
#
# The guest's ttyS1 is QEMU's emulated 16550A, driven by the kernel's 8250 driver;
# QEMU carries it onto the pseudo-terminal of the simulated hand control on this
# machine (the host-tty back end, so the guest's baud rate and raw 8-N-1 setting reach
# the simulator, which answers only at its one rate). A pseudo-terminal alone has no
# baud rate, no modem lines, no low-latency flag and no sysfs type; here all of them
# are real. The guest is Debian's kernel and an initramfs of busybox, a statically
# linked quorvel-cli and quorvel-hcsim, the kernel's modules, a synthetic image and
# tests/guest/init: nothing else.
#
# The USB boots: "ftdi" puts QEMU's FTDI adapter (usb-serial on an xHCI controller) in
# the guest, where ftdi_sio makes it ttyUSB0, and carries it onto the simulator's
# pseudo-terminal here; QEMU's monitor (QMP) pulls the cable (device_del) and plugs
# it back in (device_add), and swaps the simulator behind it for a power cycle.
# "acm" has no device from QEMU: the guest makes a CDC-ACM gadget on dummy_hcd, runs
# the simulator on the gadget's ttyGS0 and the tool on ttyACM0, and pulls the cable
# itself by unbinding the gadget's controller.
#
# The UART boots have a simulator each (QEMU keeps the pty open from start to end).
# The guest writes what it saw to a virtio port; this script judges it, with the
# simulator's record and flash.
# Prints "PASS: ..." or "FAIL: ..." for every check and a closing "N passed, N failed";
# exits non-zero when a check failed or a guest did not run to its end.
#
# Installs its Debian packages first (scripts/packages.sh, GUEST_PACKAGES; as root,
# or it prints the apt-get line), then builds the "guest" preset in build-guest/.
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VERBOSE=0
BOOTS=()
while [ $# -gt 0 ]; do
    case $1 in
        --verbose) VERBOSE=1; shift ;;
        --boot) [ $# -ge 2 ] || { echo "usage: $0 [--verbose] [--boot NAME]..." >&2; exit 2; }
            BOOTS+=("$2"); shift 2 ;;
        *) echo "usage: $0 [--verbose] [--boot NAME]..." >&2; exit 2 ;;
    esac
done
wanted() { [ ${#BOOTS[@]} = 0 ] || [[ " ${BOOTS[*]} " == *" $1 "* ]]; } # boot
fail_setup() { echo "run-guest-tests: $*" >&2; exit 2; }

# ---- What must be there ---------------------------------------------------------------
source "$ROOT/scripts/packages.sh"
source "$ROOT/scripts/lib/sim.sh"
source "$ROOT/scripts/lib/checks.sh"
source "$ROOT/scripts/lib/guest.sh"
bash "$ROOT/scripts/ensure-packages.sh" "${GUEST_PACKAGES[@]}" || fail_setup "packages are missing"
command -v qemu-system-x86_64 >/dev/null || fail_setup "qemu-system-x86_64 is missing"
BUSYBOX=/bin/busybox
[ -x $BUSYBOX ] || fail_setup "$BUSYBOX is missing (busybox-static)"
readelf -l $BUSYBOX 2>/dev/null | grep -q 'INTERP' && fail_setup "$BUSYBOX is not static: the guest has no C library (install busybox-static)"
guest_kernel || fail_setup "no readable /boot/vmlinuz-* with its modules (linux-image-amd64)"

BUILD=$ROOT/build-guest
WORK=$BUILD/guest-tests
rm -rf "$WORK"
mkdir -p "$WORK"
if ! (cd "$ROOT" && cmake --preset guest && cmake --build --preset guest --target quorvel-cli quorvel-hcsim quorvel-mkimage) \
    >"$WORK/build.log" 2>&1; then
    tail -n 30 "$WORK/build.log" >&2
    fail_setup "the guest build failed; see $WORK/build.log"
fi
CLI=$BUILD/cli/quorvel-cli
HCSIM=$BUILD/tools/hcsim/quorvel-hcsim
MKIMAGE=$BUILD/tools/mkimage/quorvel-mkimage
readelf -l "$CLI" | grep -q INTERP && fail_setup "$CLI is not linked statically"

# ---- The guest's initramfs ------------------------------------------------------------
IMAGE=$WORK/synthetic-hw3.QVF
"$MKIMAGE" --hardware 3 --database 2.08 --seed 7 "$IMAGE" >/dev/null || fail_setup "quorvel-mkimage failed"
# The programs and files of an initramfs in STAGE (a folder of its own), the kernel's
# modules from MODDIR (add_module, module_list), packed by pack_initramfs.
stage_initramfs() { # folder, busybox, quorvel-cli, [quorvel-hcsim], module folder
    STAGE=$1
    MODDIR=$5
    mkdir -p "$STAGE/bin" "$STAGE/modules"
    cp "$2" "$STAGE/bin/busybox"
    cp "$3" "$STAGE/bin/quorvel-cli"
    cp "$ROOT/tests/guest/init" "$STAGE/init"
    chmod 755 "$STAGE/init"
    cp "$IMAGE" "$STAGE/image.QVF"
    [ -z "$4" ] || cp "$4" "$STAGE/bin/quorvel-hcsim"
}
stage_initramfs "$WORK/initramfs" $BUSYBOX "$CLI" "$HCSIM" "/lib/modules/$KVER"
# The kernel's modules (scripts/lib/guest.sh), one list a boot. "base" is for
# every boot: virtio_console, for the console hvc0 and the results and control ports.
# "ftdi": the xHCI controller and the FTDI driver; "acm": dummy_hcd (a USB controller
# with its own gadget port), the ACM gadget function on configfs and the host's
# cdc-acm.
module_list base virtio_pci virtio_console
module_list ftdi xhci-pci ftdi_sio
module_list acm dummy_hcd usb_f_acm cdc-acm
pack_initramfs "$WORK/initramfs.cpio"

# ---- Stopping what was started ----------------------------------------------------------
SIM_PID=
QEMU_PID=
cleanup() {
    [ -n "$QEMU_PID" ] && kill -TERM "$QEMU_PID" 2>/dev/null && wait "$QEMU_PID" 2>/dev/null
    [ -n "${RELAY_PID:-}" ] && kill -TERM "$RELAY_PID" 2>/dev/null && wait "$RELAY_PID" 2>/dev/null
    sim_stop
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- Counting -------------------------------------------------------------------------
CHECKS_VERBOSE=$VERBOSE
checks_start "$WORK"

# ---- The simulated hand control -------------------------------------------------------------
start_sim() { # folder under $WORK, baud, further options
    local at=$WORK/$1 baud=$2
    shift 2
    mkdir -p "$at"
    SIM_PROGRAM=$HCSIM sim_start_hc "$at/sim.out" "$at/hc" "$baud" "$at/sim.record" "$at/sim.flash" "$@" ||
        fail_setup "the simulator did not get ready"
}

# The flash as the simulator starts, never written: what the boot code is held to.
start_sim pristine 115200
sim_stop
PRISTINE=$WORK/pristine/sim.flash

# ---- Booting the guest --------------------------------------------------------------------
# Debian's kernel hangs under a nested KVM like this machine's, right after the BIOS;
# TCG (QEMU's own CPU) boots it in seconds. KVM is used only when a probe boot
# reaches /init under it.
ACCEL=${QUORVEL_GUEST_ACCEL:-}
# The machine the boots below run on (the arm64 boots at the end set their own).
MACHINE=(qemu-system-x86_64)
# Words for the kernel's command line of this machine. At boot the x86 kernel checks
# that the timer ticks through the IO-APIC by counting ticks across a 10-tick busy
# wait; under TCG on a busy host the vCPU thread is descheduled in that wait, too
# few ticks are counted and the kernel panics ("IO-APIC + timer doesn't work!")
# before /init runs: seen with the host's cores all taken. The timer is QEMU's and
# works; no_timer_check skips the count.
KERNEL_ARGS="no_timer_check"
INITRAMFS=$WORK/initramfs.cpio
VIRTIO_SERIAL=virtio-serial-pci

# Starts the guest in the background (QEMU_PID).
start_guest() { # boot, kernel console (hvc0 | ttyS0), accel, seconds, QEMU arguments of the boot's devices...
    local boot=$1 console=$2 accel=$3 limit=$4
    shift 4
    local dir=$WORK/$boot
    mkdir -p "$dir"
    local uart0=()
    [ "$console" = ttyS0 ] && uart0=(-serial "file:$dir/ttyS0.txt")
    timeout "$limit" "${MACHINE[@]}" -accel "$accel" -m 256 -nodefaults -nographic -no-reboot \
        -monitor none -kernel "$KERNEL" -initrd "$INITRAMFS" \
        -append "console=$console quiet panic=-1 $KERNEL_ARGS quorvel.boot=$boot" \
        "${uart0[@]}" \
        -device "$VIRTIO_SERIAL" \
        -chardev "file,id=console,path=$dir/hvc0.txt" -device virtconsole,chardev=console \
        -chardev "file,id=results,path=$dir/results.txt" -device virtserialport,chardev=results,name=quorvel.results \
        "$@" >"$dir/qemu.txt" 2>&1 </dev/null &
    QEMU_PID=$!
}

# Waits for the guest and splits what it wrote into $WORK/BOOT/NAME files (NAME.b64
# sections are decoded into NAME).
finish_guest() { # boot
    local dir=$WORK/$1
    wait "$QEMU_PID"
    local status=$?
    GUEST_STATUS=$status
    QEMU_PID=
    awk -v dir="$dir" '
        /^@@begin / { name = substr($0, 9); file = dir "/" name; printf "" > file; next }
        /^@@end /   { close(file); file = ""; next }
        file != ""  { print > file }
    ' "$dir/results.txt" 2>/dev/null
    local coded
    for coded in "$dir"/*.b64; do
        [ -f "$coded" ] && base64 -d "$coded" >"${coded%.b64}"
    done
    grep -qx '@@done' "$dir/results.txt" 2>/dev/null || {
        echo "the guest did not run to its end (qemu exit $status); its console:" >&2
        tail -n 15 "$dir/hvc0.txt" "$dir/qemu.txt" >&2
        return 1
    }
}

boot_guest() { # as start_guest
    start_guest "$@" && finish_guest "$1"
}

# A whole UART boot: the simulator, the guest (ttyS1 on the simulator's pty), then the
# simulator stopped (its record and flash are written at exit).
boot_with_sim() { # boot, kernel console, simulator baud, simulator options...
    local boot=$1 console=$2 baud=$3
    shift 3
    start_sim "$boot" "$baud" "$@"
    local started=$SECONDS uart0=()
    [ "$console" = ttyS0 ] || uart0=(-serial null)
    boot_guest "$boot" "$console" "$ACCEL" 300 "${uart0[@]}" -chardev "serial,id=hc,path=$WORK/$boot/hc" -serial chardev:hc
    local status=$?
    sim_stop
    echo "-- boot $boot: $((SECONDS - started)) s"
    return $status
}

if [ -z "$ACCEL" ]; then
    ACCEL=tcg
    if [ -r /dev/kvm ] && [ -w /dev/kvm ] &&
        boot_guest probe hvc0 kvm 12 2>/dev/null; then
        ACCEL=kvm
    fi
fi
echo "-- guest: $KERNEL, accelerator $ACCEL"

# ---- The USB boots: steps agreed with the guest ---------------------------------------------
# The guest says "@@ready STEP" in its results when it is at a step where the host has
# a part, and waits for "go STEP" on its control port. QEMU's monitor and the control
# port are FIFO pairs (QEMU's "pipe" back end): DIR/NAME.in into QEMU, DIR/NAME.out
# out of it.
usb_boot_devices() { # dir: the QEMU arguments of the monitor and the control port
    local dir=$1 pipe
    for pipe in qmp control; do
        rm -f "$dir/$pipe.in" "$dir/$pipe.out"
        mkfifo "$dir/$pipe.in" "$dir/$pipe.out"
    done
    USB_DEVICES=(-chardev "pipe,id=qmp,path=$dir/qmp" -mon chardev=qmp,mode=control
        -chardev "pipe,id=control,path=$dir/control" -device virtserialport,chardev=control,name=quorvel.control)
}

# Waits until the guest has written the line (or has stopped).
await_guest() { # boot, line, seconds
    local results=$WORK/$1/results.txt deadline=$((SECONDS + $3))
    until grep -qxF -- "$2" "$results" 2>/dev/null; do
        kill -0 "$QEMU_PID" 2>/dev/null && [ $SECONDS -lt $deadline ] || { echo "the guest never said '$2'" >&2; return 1; }
        sleep 0.01
    done
}
go() { echo "go $1" >&"$CONTROL"; } # step

# QMP: a command and its answer; events read on the way are kept in DIR/qmp.log.
qmp_open() { # dir
    QMP_LOG=$1/qmp.log
    : >"$QMP_LOG"
    exec {QMP_TO}<>"$1/qmp.in" {QMP_FROM}<>"$1/qmp.out"
    qmp '{"execute":"qmp_capabilities"}'
}
qmp_close() { [ -z "${QMP_TO:-}" ] || exec {QMP_TO}>&- {QMP_FROM}<&-; QMP_TO=; }
qmp_read() { # one line from QEMU (10 s at most), into the log
    local line
    read -r -t 10 line <&"$QMP_FROM" || { echo "QMP: QEMU said nothing" >&2; return 1; }
    echo "$line" >>"$QMP_LOG"
    QMP_LINE=$line
}
qmp() { # command (JSON)
    echo "$1" >>"$QMP_LOG"
    echo "$1" >&"$QMP_TO"
    while qmp_read; do
        case $QMP_LINE in
            '{"return"'*) return 0 ;;
            '{"error"'*) echo "QMP: $1: $QMP_LINE" >&2; return 1 ;;
        esac
    done
    return 1
}

# The FTDI adapter: QEMU's usb-serial "adapter" on the chardev of a simulator's pty.
ADAPTER_CHARDEV=
attach_sim() { # folder of a running simulator: its pty becomes the chardev the adapter is plugged into
    local id=${1##*/}
    qmp "{\"execute\":\"chardev-add\",\"arguments\":{\"id\":\"$id\",\"backend\":{\"type\":\"serial\",\"data\":{\"device\":\"$WORK/$1/hc\"}}}}" &&
        ADAPTER_CHARDEV=$id
}
detach_sim() { # the adapter's chardev goes (the adapter must be unplugged)
    [ -n "$ADAPTER_CHARDEV" ] || return 0
    qmp "{\"execute\":\"chardev-remove\",\"arguments\":{\"id\":\"$ADAPTER_CHARDEV\"}}" && ADAPTER_CHARDEV=
}
plug() { qmp "{\"execute\":\"device_add\",\"arguments\":{\"driver\":\"usb-serial\",\"id\":\"adapter\",\"chardev\":\"$ADAPTER_CHARDEV\"}}"; }
# Pulls the cable: returns once QEMU has taken the device away.
unplug() {
    local deleted
    deleted=$(grep -c '"event": "DEVICE_DELETED"' "$QMP_LOG")
    qmp '{"execute":"device_del","arguments":{"id":"adapter"}}' || return 1
    until [ "$(grep -c '"event": "DEVICE_DELETED"' "$QMP_LOG")" -gt "$deleted" ]; do
        qmp_read || return 1
    done
}

# Waits until the simulator's record has COUNT lines with PATTERN.
await_record() { # folder, grep pattern, count, seconds
    local deadline=$((SECONDS + $4))
    until [ "$(grep -c -- "$2" "$WORK/$1/sim.record" 2>/dev/null)" -ge "$3" ]; do
        [ $SECONDS -lt $deadline ] || { echo "the simulator's record never had $3 of '$2'" >&2; return 1; }
        sleep 0.01
    done
}

await_answered() { # folder: waits (10 s at most) until the record ends with a reply
    local i
    for i in $(seq 1000); do
        tail -n 1 "$WORK/$1/sim.record" | grep -q ' reply ' && return 0
        sleep 0.01
    done
    echo "the simulator's answer never went out" >&2
    return 1
}

# The FTDI steps. Each pull has a simulator of its own, started from the pristine
# flash; the pull comes once its record shows the moment:
#   erase:   the third erase taken, its answer held back 3 s (late=3000@E3);
#   program: 200 chunks of the program taken, wherever the tool is in the stream;
#   header:  the header of chunk 200 taken, its acknowledgement held back 3 s
#            (late=3000@P200): the HC is left inside the chunk, waiting for its data;
#   status:  the data of chunk 200 taken, its status held back 3 s (late=3000@D200).
# After "program" and "header" the HC's power is cycled while the cable is out.
PULL_STEPS=(erase program header status)
declare -A PULL_FAULT=([erase]="--fault late=3000@E3" [program]="" [header]="--fault late=3000@P200" [status]="--fault late=3000@D200")
declare -A PULL_AT=([erase]=" fault late=3000@E3\$" [program]=" cmd P len=128 " [header]=" fault late=3000@P200\$" [status]=" fault late=3000@D200\$")
declare -A PULL_COUNT=([erase]=1 [program]=200 [header]=1 [status]=1)
declare -A PULL_CYCLED=([program]=yes [header]=yes)

# The host's half of boot "ftdi", beside the guest (its half is in tests/guest/init).
# The pull is timed here: from just before device_del to the guest's "@@exited".
ftdi_steps() {
    local boot=ftdi dir=$WORK/ftdi step sim pulled
    qmp_open "$dir" || return 1
    exec {CONTROL}<>"$dir/control.in"
    for step in "${PULL_STEPS[@]}"; do
        await_guest $boot "@@ready pull-$step" 240 || return 1
        sim=ftdi/hc-$step
        unplug && sim_stop && detach_sim || return 1
        # shellcheck disable=SC2086 # the fault's words are meant to split
        start_sim $sim 115200 ${PULL_FAULT[$step]}
        attach_sim $sim && plug || return 1
        go pull-$step
        await_record $sim "${PULL_AT[$step]}" "${PULL_COUNT[$step]}" 120 || return 1
        pulled=$EPOCHREALTIME
        unplug || return 1
        await_guest $boot "@@exited pull-$step" 60 || return 1
        echo "$pulled $EPOCHREALTIME" >"$dir/pull-$step.pulled"
        cp "$WORK/$sim/sim.record" "$dir/pull-$step.record"
        await_guest $boot "@@ready replug-$step" 60 || return 1
        if [ -n "${PULL_CYCLED[$step]:-}" ]; then
            # The HC may be inside a chunk, waiting for its data: its power cycled
            # while the cable is out, the flash carried over to a new simulator.
            sim_stop && detach_sim || return 1
            start_sim $sim-cycled 115200 --flash-in "$WORK/$sim/sim.flash"
            attach_sim $sim-cycled || return 1
        else
            # The answer held back goes out into the unplugged cable first (the last
            # thing in the record, with nobody left to send a command).
            await_answered $sim || return 1
        fi
        plug && go replug-$step || return 1
    done
    await_guest $boot "@@ready rename" 240 || return 1
    unplug && plug && go rename
}

boot_ftdi() {
    local dir=$WORK/ftdi started=$SECONDS status=0
    mkdir -p "$dir"
    usb_boot_devices "$dir"
    start_sim ftdi/hc-whole 115200
    start_guest ftdi hvc0 "$ACCEL" 420 -device qemu-xhci,id=xhci \
        -chardev "serial,id=hc-whole,path=$WORK/ftdi/hc-whole/hc" -device usb-serial,id=adapter,chardev=hc-whole \
        "${USB_DEVICES[@]}"
    ADAPTER_CHARDEV=hc-whole
    if ! ftdi_steps; then
        echo "the host's steps stopped; the guest stopped with them" >&2
        kill -TERM "$QEMU_PID" 2>/dev/null
    fi
    finish_guest ftdi || status=1
    qmp_close
    [ -z "${CONTROL:-}" ] || exec {CONTROL}>&-
    CONTROL=
    sim_stop
    echo "-- boot ftdi: $((SECONDS - started)) s"
    return $status
}

boot_acm() {
    local started=$SECONDS status=0
    # Two CPUs: the simulator and the tool both run in this guest. Two whole updates
    # run here, each has taken up to 152 s on a host whose cores are all taken.
    boot_guest acm hvc0 "$ACCEL" 900 -smp 2 || status=1
    echo "-- boot acm: $((SECONDS - started)) s"
    return $status
}

# ---- What the checks read ----------------------------------------------------------------------
out() { cat "$WORK/$1" 2>/dev/null; } # boot/name
# The tool's trace lines "trace <seconds> <port> <baud> <direction> <bytes>" as
# "<port> <baud> <direction> <bytes>".
trace_of() { sed -n 's/^trace  *[0-9.][0-9.]*  *//p' "$WORK/$1.err"; }

ran_ok() { # boot/name: exit 0
    local rc
    rc=$(out "$1.rc")
    [ "$rc" = 0 ] || { echo "exit status ${rc:-(none)}"; out "$1.err" | grep -v '^trace' | tail -n 5; return 1; }
}
versions_shown() { # boot/name [database: 2.07, the simulator's own, until an update wrote the image's]
    local db=${2:-2.07}
    grep -Eq "Hardware: *3\.02 +Firmware: *4\.12 +Database: *${db/./\\.}" "$WORK/$1.out" ||
        { echo "no version line in:"; out "$1.out"; return 1; }
}

# version --port at one rate: up to the first reply, an identify went out at every
# rate before this one and then at this one; the replies came at this rate only, and
# the simulator took the identify at this rate.
rate_answered() { # boot, rate
    local boot=$1 rate=$2 r tried=() got
    ran_ok "$boot/version" && versions_shown "$boot/version" || return 1
    for r in 115200 9600 38400 57600; do
        tried+=("$r")
        [ "$r" = "$rate" ] && break
    done
    got=$(trace_of "$boot/version" | awk '$3 == "<" { exit } $3 == ">" && $4 == "49" { print $2 }' | tr '\n' ' ')
    [ "$got" = "${tried[*]} " ] || { echo "identifies sent at: $got (wanted ${tried[*]})"; return 1; }
    trace_of "$boot/version" | awk -v r="$rate" '$2 == r && $3 == "<"' | grep -q . ||
        { echo "no reply traced at $rate"; trace_of "$boot/version"; return 1; }
    trace_of "$boot/version" | awk -v r="$rate" '$2 != r && $3 == "<"' | grep . &&
        { echo "replies traced at another rate"; return 1; }
    grep -Eq "^[0-9.]+ $rate cmd I\$" "$WORK/$boot/sim.record" ||
        { echo "the simulator took no identify at $rate:"; grep -E 'cmd I|ignored' "$WORK/$boot/sim.record" | head; return 1; }
}

# The simulator's flash holds the image (scripts/lib/guest.sh).
flash_holds_image() { # flash dump, under $WORK
    image_in_flash "$WORK/$1" "$IMAGE" "$PRISTINE"
}

update_complete() { # boot/name
    ran_ok "$1" || return 1
    grep -qx 'Update Complete.' "$WORK/$1.out" || { echo "no 'Update Complete.' in:"; out "$1.out"; return 1; }
}

# An update that failed at the HC: exit 1, the failure message, never the success one.
update_failed() { # boot/name, the simulator's fault that must have fired
    local rc
    rc=$(out "$1.rc")
    [ "$rc" = 1 ] || { echo "exit status ${rc:-(none)}, wanted 1"; return 1; }
    grep -qF 'Firmware update failed. Cycle power to Quorvel and try again!' "$WORK/$1.err" "$WORK/$1.out" ||
        { echo "no failure message:"; out "$1.err" | tail -n 5; return 1; }
    grep -q 'Update Complete.' "$WORK/$1.out" && { echo "claims success"; return 1; }
    grep -q " fault $2\$" "$WORK/${1%%/*}/sim.record" || { echo "the fault $2 never fired"; return 1; }
}

# While quorvel-cli had ttyS1 open (its transmit count moving), DTR and RTS were low
# (the kernel raises both at every open; /proc/tty/driver/serial lists them when up)
# and the port's low-latency flag (ASYNC_LOW_LATENCY, 0x2000) was set; before any tool
# ran, the flag was clear, so the tool set it.
line_setup_on_8250() { # boot/name
    local samples=$WORK/$1.samples
    grep -q '^ttyS1 type=4 flags=' "$WORK/${1%%/*}/facts" || { echo "ttyS1 is no 16550A:"; out "${1%%/*}/facts"; return 1; }
    local before
    before=$(sed -n 's/^ttyS1 type=4 flags=//p' "$WORK/${1%%/*}/facts")
    (((before & 0x2000) == 0)) || { echo "low latency was set before the tool ran ($before)"; return 1; }
    # A sample is judged when the transmit count moved both before and after it: the
    # port was open and in use on both sides (the tool holds it from the link to the
    # end). At the very end the tool puts the flag back before it exits.
    local lines=() txs=() line i moving=0 bad=0
    while read -r line; do
        lines+=("$line")
        txs+=("$(sed -n 's/.* tx:\([0-9]*\) .*/\1/p' <<<"$line")")
    done <"$samples"
    for ((i = 1; i + 1 < ${#lines[@]}; i++)); do
        [ "${txs[i]}" != "${txs[i - 1]}" ] && [ "${txs[i + 1]}" != "${txs[i]}" ] || continue
        moving=1
        line=${lines[i]}
        grep -Eq '(^| |\|)(RTS|DTR)(\||$| )' <<<"$line" && { echo "modem line up while sending: $line"; bad=1; }
        (((${line##*flags=} & 0x2000) != 0)) || { echo "no low latency while sending: $line"; bad=1; }
    done
    [ $moving = 1 ] || { echo "no sample while the tool was sending"; bad=1; }
    return $bad
}

# Ports as found: every setting stty shows is the same before and after. A port that
# changed is named with the settings it lost and the ones it gained.
settings() { # file, port: its settings one a line ("speed 9600 baud" gives "9600")
    awk -v p="$2" '/^== /{ on = ($2 == p); next } on' "$1" | sed 's/ = /=/g' | tr ' ;' '\n\n' | grep . | sort
}
left_as_found() { # boot/before-name, boot/after-name
    local before=$WORK/$1 after=$WORK/$2 port changed=0
    for port in $(sed -n 's/^== //p' "$before"); do
        if [ "$(settings "$before" "$port")" != "$(settings "$after" "$port")" ]; then
            changed=1
            echo "$port lost: $(comm -23 <(settings "$before" "$port") <(settings "$after" "$port") | tr '\n' ' ')"
            echo "$port gained: $(comm -13 <(settings "$before" "$port") <(settings "$after" "$port") | tr '\n' ' ')"
        fi
    done
    [ $changed = 0 ]
}

# Auto-detect ran past every port: it tried ttyS0 and ttyS1 (16550A, type 4), opened
# neither ttyS2 nor ttyS3 (type 0: no UART) and found no HC.
scan_skips_absent_uarts() { # boot/name
    local rc
    rc=$(out "$1.rc")
    [ "$rc" = 1 ] || { echo "exit status ${rc:-(none)}, wanted 1 (no HC answers)"; return 1; }
    grep -q '^ttyS2 type=0 ' "$WORK/${1%%/*}/facts" && grep -q '^ttyS3 type=0 ' "$WORK/${1%%/*}/facts" ||
        { echo "ttyS2 and ttyS3 are not type 0:"; out "${1%%/*}/facts"; return 1; }
    [ "$(out "${1%%/*}/opens-traced")" = 1 ] || { echo "the guest could not trace opens"; return 1; }
    grep -qx /dev/ttyS0 "$WORK/$1.opens" && grep -qx /dev/ttyS1 "$WORK/$1.opens" ||
        { echo "ttyS0 and ttyS1 were not both opened:"; out "$1.opens" | grep ttyS; return 1; }
    grep -E '^/dev/ttyS[23]$' "$WORK/$1.opens" && { echo "opened a port with no UART"; return 1; }
    trace_of "$1" | awk '$1 == "COM67" || $1 == "COM68"' | grep . && return 1
    true
}

scan_found() { # boot/name, COM name, rate, database shown
    ran_ok "$1" && versions_shown "$1" "${4:-}" || return 1
    trace_of "$1" | awk -v com="$2" -v r="$3" '$1 == com && $2 == r && $3 == "<"' | grep -q . ||
        { echo "no reply from $2 at $3:"; trace_of "$1" | tail -n 5; return 1; }
}

# The scan sent nothing to the kernel's console: no byte to COM65 (ttyS0).
scan_spares_console() { # boot/name
    grep -qx 'console=ttyS0' "$WORK/${1%%/*}/facts" || { echo "the console is not ttyS0:"; out "${1%%/*}/facts"; return 1; }
    trace_of "$1" | awk '$1 == "COM65" && $3 == ">"' | head -n 3 | grep . && return 1
    true
}

# ---- The USB checks -------------------------------------------------------------------------
# The FTDI adapter's latency timer: 16 before and after (the guest set 16 first, as a
# real adapter comes up), and 1 in every sample taken while the tool held ttyUSB0
# with the samples on both sides held too (the tool sets it right after the open and
# puts it back right before the close).
latency_while_held() { # boot/name
    local boot=${1%%/*} before after
    before=$(out "$boot/latency.before")
    after=$(out "$boot/latency.after")
    [ "$before" = 16 ] && [ "$after" = 16 ] || { echo "latency timer $before before, $after after (wanted 16)"; return 1; }
    local held=() latency=() line i judged=0 bad=0
    while read -r line; do
        line=${line#held=}
        held+=("${line%% *}")
        latency+=("${line##*latency=}")
    done <"$WORK/$1.samples"
    for ((i = 1; i + 1 < ${#held[@]}; i++)); do
        [ "${held[i - 1]}${held[i]}${held[i + 1]}" = 111 ] || continue
        judged=$((judged + 1))
        [ "${latency[i]}" = 1 ] || { echo "sample $i: latency timer ${latency[i]} while the tool held the port"; bad=1; }
    done
    [ $judged -gt 0 ] || { echo "no sample while the tool held ttyUSB0"; return 1; }
    echo "$judged samples while held"
    return $bad
}

# ports lists the adapter under its name, with what its USB descriptors say.
adapter_listed() { # boot/name, COM name, device
    ran_ok "$1" || return 1
    grep -Eq "^$2 +$3 +USB 0403:6001 QEMU QEMU USB SERIAL" "$WORK/$1.out" || { echo "no '$2 $3 USB 0403:6001 ...' in:"; out "$1.out"; return 1; }
}

# A pulled cable: exit 1, never success and never the slow-adapter notice; the
# pulled-cable cause names the port, and says to cycle the HC's power exactly when
# the HC was left inside a chunk (pulled during programming or in a status wait).
pulled_cable_told() { # boot/name, port, inside a chunk (yes | no)
    local rc cause
    rc=$(out "$1.rc")
    [ "$rc" = 1 ] || { echo "exit status ${rc:-(none)}, wanted 1"; out "$1.err" | tail -n 3; return 1; }
    grep -q 'Update Complete.' "$WORK/$1.out" && { echo "claims success"; return 1; }
    grep -qF 'Low-throughput USB-to-Serial adapter' "$WORK/$1.err" && { echo "shows the slow-adapter notice"; return 1; }
    cause=$(grep -F "$2 went away (the cable was pulled or the adapter was reset). Plug it back in" "$WORK/$1.err") ||
        { echo "no pulled-cable cause naming $2:"; out "$1.err" | tail -n 5; return 1; }
    echo "$cause"
    if [ "$3" = yes ]; then
        grep -qF "cycle the hand control's power" <<<"$cause" || { echo "no power cycle asked for"; return 1; }
    else
        grep -qF "cycle the hand control's power" <<<"$cause" && { echo "a power cycle asked for between commands"; return 1; }
    fi
    grep -qF "then run the same update again." <<<"$cause" || { echo "not told to run the same update again"; return 1; }
}

# Seconds from the pull to the tool's exit: NAME.pulled holds both times (the host's
# clock), or the pull's alone with NAME.ended beside it (the guest's clock).
pull_to_exit() { # boot/name
    local times
    times=$(out "$1.pulled")
    [[ $times == *" "* ]] || times="$times $(out "$1.ended")"
    awk 'NF == 2 && $1 ~ /^[0-9.]+$/ && $2 ~ /^[0-9.]+$/ { printf "%.2f\n", $2 - $1; ok = 1 } END { exit !ok }' <<<"$times"
}
show_pull_time() { # boot/name, what, the simulator's record
    local last
    last=$(awk '$3 == "cmd" || $3 == "data" || $3 == "reply" { $1 = $2 = ""; e = substr($0, 3) } END { print e }' "$WORK/$3" 2>/dev/null)
    echo "-- $2: $(pull_to_exit "$1" || echo "(not timed)") s from the pull to the tool's exit (the HC's last: ${last:-nothing})"
}
ended_within_a_second() { # boot/name
    local seconds
    seconds=$(pull_to_exit "$1") || { echo "no times of the pull and the exit"; return 1; }
    echo "$seconds s"
    awk -v s="$seconds" 'BEGIN { exit !(s < 1.0) }'
}

# The pull came while the tool waited for the answer the fault held back: in the
# record as it was at the tool's exit, no command followed the faulted one.
pulled_while_waiting() { # record, fault
    local record=$WORK/$1
    grep -q " fault $2\$" "$record" || { echo "the fault $2 never fired"; return 1; }
    awk -v f=" fault $2" 'index($0, f) { seen = 1; next } seen && $3 == "cmd" { print; bad = 1 } END { exit bad }' "$record" ||
        { echo "commands after the fault: the tool was no longer waiting"; return 1; }
}
# The pull came during programming: 200 chunks in, the last command a chunk's header.
pulled_while_programming() { # record
    local record=$WORK/$1 chunks last
    chunks=$(grep -c ' cmd P len=128 ' "$record")
    last=$(awk '$3 == "cmd" { c = $4 " " $5 } END { print c }' "$record")
    [ "$chunks" -ge 200 ] && [ "$last" = "P len=128" ] || { echo "$chunks chunks, the last command '$last'"; return 1; }
}

# A USB adapter that comes back while its dead tty is still held gets a new name.
renamed_adapter_found() { # boot
    [ "$(out "$1/holder")" = /dev/ttyUSB0 ] || { echo "the dead tty was not held: $(out "$1/holder")"; return 1; }
    [ "$(out "$1/rename.ttys")" = /dev/ttyUSB1 ] || { echo "ttys after the replug: $(out "$1/rename.ttys")"; return 1; }
    adapter_listed "$1/rename-ports" COM2 /dev/ttyUSB1 || return 1
    grep -q ttyUSB0 "$WORK/$1/rename-ports.out" && { echo "ports lists the dead ttyUSB0"; return 1; }
    true
}

# ---- The boots and their checks ----------------------------------------------------------------------
for rate in 9600 38400; do
    wanted "rate-$rate" || continue
    if boot_with_sim "rate-$rate" hvc0 "$rate"; then
        check "version --port /dev/ttyS1 at $rate baud: the rates before it tried, $rate answered" rate_answered "rate-$rate" "$rate"
    else
        check "the guest of rate-$rate ran to its end" false
    fi
done

if ! wanted line; then
    :
elif boot_with_sim line hvc0 115200 --fault none@I3; then
    check "version --port /dev/ttyS1 at 115200 baud: answered at the first rate" rate_answered line 115200
    check "update --port /dev/ttyS1: exit 0 and 'Update Complete.'" update_complete line/update
    check "update --port /dev/ttyS1: the simulator's flash holds the image" flash_holds_image line/sim.flash
    check "8250 line set-up: DTR and RTS low and low latency set while the tool sends" line_setup_on_8250 line/update
    check "auto-detect with no HC answering: ttyS0 and ttyS1 tried, ttyS2 and ttyS3 (type 0) never opened" scan_skips_absent_uarts line/scan-none
    check "auto-detect with no HC answering: ttyS0 and ttyS1 left as found" left_as_found line/scan-none.before line/scan-none.after
    # This scan follows the update: the simulator now reports the image's database.
    check "auto-detect finds the HC at COM66 (ttyS1)" scan_found line/scan COM66 115200 2.08
    check "auto-detect that found the HC: ttyS0 and ttyS1 left as found" left_as_found line/scan-none.before line/scan.after
else
    check "the guest of line ran to its end" false
fi

if ! wanted faults; then
    :
elif boot_with_sim faults hvc0 115200 --fault wrong@E1 --fault badsum@D10; then
    check "refused erase: exit 1 and the failure message" update_failed faults/refused-erase wrong@E1
    check "wrong checksum: exit 1 and the failure message" update_failed faults/bad-checksum badsum@D10
    check "the retry after both faults: 'Update Complete.'" update_complete faults/retry
    check "the retry after both faults: the simulator's flash holds the image" flash_holds_image faults/sim.flash
else
    check "the guest of faults ran to its end" false
fi

if ! wanted console; then
    :
elif boot_with_sim console ttyS0 57600; then
    check "version --port /dev/ttyS1 at 57600 baud: the rates before it tried, 57600 answered" rate_answered console 57600
    check "console on ttyS0: auto-detect finds the HC at COM66 at 57600" scan_found console/scan COM66 57600
    check "console on ttyS0: auto-detect sends nothing to the active console" scan_spares_console console/scan
    check "console on ttyS0: auto-detect leaves ttyS0 and ttyS1 as found" left_as_found console/scan.before console/scan.after
else
    check "the guest of console ran to its end" false
fi

# The USB boots: every row is judged on what the guest got to, even when it stopped
# on the way.
declare -A PULL_WHEN=([erase]="during an erase" [program]="during programming" [header]="in a chunk header's wait"
    [status]="in a chunk's status wait")
if wanted ftdi; then
    if ! boot_ftdi; then
        # QEMU 7.2 has been seen to die of a segmentation fault itself while a
        # usb-serial device is taken out under traffic: that is the emulator's fault,
        # not the loader's, and the boot is run once more, saying so. Any other end
        # (the loader's or the guest's) fails the row at once.
        if [ "${GUEST_STATUS:-}" = 139 ]; then
            echo "-- QEMU itself died of a segmentation fault in the ftdi boot: the boot runs once more"
            rm -rf "$WORK/ftdi"
            boot_ftdi || check "the guest of ftdi ran to its end" false
        else
            check "the guest of ftdi ran to its end" false
        fi
    fi
    check "FTDI (ftdi_sio, ttyUSB0): a whole update, 'Update Complete.'" update_complete ftdi/update
    check "FTDI: the simulator's flash holds the image" flash_holds_image ftdi/hc-whole/sim.flash
    check "FTDI: latency timer 1 ms while the tool holds the port, 16 again after" latency_while_held ftdi/update
    check "FTDI: ports lists COM1 /dev/ttyUSB0, USB 0403:6001 QEMU QEMU USB SERIAL" adapter_listed ftdi/ports COM1 /dev/ttyUSB0
    for step in "${PULL_STEPS[@]}"; do
        when=${PULL_WHEN[$step]}
        show_pull_time ftdi/pull-$step "FTDI, cable pulled $when" ftdi/pull-$step.record
        # Only between commands (an erase) is no power cycle asked for.
        check "FTDI, cable pulled $when: exit 1 with the pulled-cable message" pulled_cable_told ftdi/pull-$step /dev/ttyUSB0 \
            "$([ $step = erase ] && echo no || echo yes)"
        check "FTDI, cable pulled $when: the tool ended within 1 s of the pull" ended_within_a_second ftdi/pull-$step
        if [ $step = program ]; then
            check "FTDI, cable pulled $when: pulled 200 chunks in" pulled_while_programming ftdi/pull-$step.record
        else
            check "FTDI, cable pulled $when: pulled while the tool waited for that answer" pulled_while_waiting ftdi/pull-$step.record "${PULL_FAULT[$step]#--fault }"
        fi
        if [ -n "${PULL_CYCLED[$step]:-}" ]; then
            check "FTDI, after the replug and a power cycle ($step): the same update, 'Update Complete.'" update_complete ftdi/retry-$step
            check "FTDI, after the replug and a power cycle ($step): the flash holds the image" flash_holds_image ftdi/hc-$step-cycled/sim.flash
        else
            check "FTDI, after the replug ($step): the same update, 'Update Complete.'" update_complete ftdi/retry-$step
            check "FTDI, after the replug ($step): the flash holds the image" flash_holds_image ftdi/hc-$step/sim.flash
        fi
    done
    check "FTDI, replugged while the dead ttyUSB0 is held: ports lists it as COM2 /dev/ttyUSB1" renamed_adapter_found ftdi
    check "FTDI, replugged as ttyUSB1: auto-detect finds the HC at COM2" scan_found ftdi/rename-scan COM2 115200 2.08
fi

if wanted acm; then
    boot_acm || check "the guest of acm ran to its end" false
    check "CDC-ACM (cdc-acm, ttyACM0; the simulator on the gadget's ttyGS0): a whole update, 'Update Complete.'" update_complete acm/update
    check "CDC-ACM: the simulator's flash holds the image" flash_holds_image acm/hc-whole.flash
    show_pull_time acm/unbind "CDC-ACM, gadget unbound during programming" acm/hc-unbind.record
    check "CDC-ACM, gadget unbound during programming: exit 1 with the pulled-cable message" pulled_cable_told acm/unbind /dev/ttyACM0 yes
    check "CDC-ACM, gadget unbound during programming: the tool ended within 1 s of the pull" ended_within_a_second acm/unbind
    check "CDC-ACM, gadget unbound during programming: pulled 200 chunks in" pulled_while_programming acm/hc-unbind.record
    check "CDC-ACM, after the rebind and a power cycle: the same update, 'Update Complete.'" update_complete acm/retry
    check "CDC-ACM, after the rebind and a power cycle: the flash holds the image" flash_holds_image acm/hc-cycled.flash
fi

# ---- The arm64 guest: the Raspberry Pi's UART ---------------------------------------------------
# A Pi's GPIO serial port is an ARM PL011 (ttyAMA0, the amba-pl011 driver); QEMU's
# arm64 "virt" machine has one, and Debian's arm64 kernel has its driver built in
# (virtio_mmio and virtio_console, for the console hvc0 and the results port, are
# modules). The kernel and a static busybox are Debian's arm64 packages, fetched and
# unpacked into build-guest-arm64/debs, never installed; quorvel-cli is the static
# arm64 build of the "guest-arm64" preset. The simulator runs here, behind
# pl011-relay (see there), which carries the rate the guest programmed onto its
# pseudo-terminal.
PL011_BOOTS=(pl011-rate-9600 pl011-rate-38400 pl011-rate-57600 pl011-line)
pl011_wanted() {
    local boot
    for boot in "${PL011_BOOTS[@]}"; do wanted "$boot" && return 0; done
    return 1
}

# The arm64 packages' file names in the cache (fetched when missing), one a line.
arm64_debs() { # cache folder, packages...
    local cache=$1 pkg
    shift
    cached() { local file deb=; for file in "$cache/${pkg}_"*_arm64.deb; do [ -f "$file" ] && deb=$file; done; echo "$deb"; }
    for pkg in "$@"; do
        if [ -z "$(cached)" ]; then
            (cd "$cache" && apt-get download "$pkg:arm64") >>"$cache/download.log" 2>&1 || return 1
        fi
        cached
    done
}

setup_arm64() {
    local cache=$ROOT/build-guest-arm64/debs kimage kver deb
    command -v qemu-system-aarch64 >/dev/null || fail_setup "qemu-system-aarch64 is missing (qemu-system-arm)"
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        [ "$(id -u)" = 0 ] || fail_setup "dpkg knows no arm64: sudo dpkg --add-architecture arm64 && sudo apt-get update"
        { dpkg --add-architecture arm64 && apt-get -o DPkg::Lock::Timeout=900 update -qq; } || fail_setup "adding arm64 to dpkg failed"
    fi
    # The kernel package the metapackage (the first of GUEST_ARM64_DEBS) names now.
    kimage() { apt-cache depends "${GUEST_ARM64_DEBS[0]}:arm64" 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^:]*\):arm64$/\1/p' | head -n 1; }
    kimage=$(kimage)
    if [ -z "$kimage" ] && [ "$(id -u)" = 0 ]; then
        apt-get -o DPkg::Lock::Timeout=900 update -qq && kimage=$(kimage)
    fi
    [ -n "$kimage" ] || fail_setup "apt knows no ${GUEST_ARM64_DEBS[0]}:arm64 (apt-get update?)"
    mkdir -p "$cache"
    rm -rf "$cache/root"
    for deb in $(arm64_debs "$cache" "$kimage" "${GUEST_ARM64_DEBS[@]:1}") ""; do
        [ -n "$deb" ] || break
        dpkg-deb -x "$deb" "$cache/root" || fail_setup "cannot unpack $deb"
    done
    kver=${kimage#linux-image-}
    ARM64_KERNEL=$cache/root/boot/vmlinuz-$kver
    if [ ! -f "$ARM64_KERNEL" ] || [ ! -x "$cache/root/bin/busybox" ]; then
        fail_setup "no arm64 kernel and busybox from the packages; see $cache/download.log"
    fi
    # The package carries no modules.dep (made as it is installed): made here.
    PATH=$PATH:/sbin:/usr/sbin depmod -b "$cache/root" "$kver" || fail_setup "depmod failed"
    if ! (cd "$ROOT" && cmake --preset guest-arm64 && cmake --build --preset guest-arm64 --target quorvel-cli) \
        >"$WORK/build-arm64.log" 2>&1; then
        tail -n 30 "$WORK/build-arm64.log" >&2
        fail_setup "the arm64 guest build failed; see $WORK/build-arm64.log"
    fi
    local cli=$ROOT/build-guest-arm64/cli/quorvel-cli
    readelf -l "$cli" | grep -q INTERP && fail_setup "$cli is not linked statically"
    c++ -O2 -std=c++17 -o "$WORK/pl011-relay" "$ROOT/tests/guest/pl011-relay.cpp" || fail_setup "pl011-relay does not build"
    stage_initramfs "$WORK/initramfs-arm64" "$cache/root/bin/busybox" "$cli" "" "$cache/root/lib/modules/$kver"
    module_list base virtio_mmio virtio_console
    pack_initramfs "$WORK/initramfs-arm64.cpio"
}

# A PL011 boot: the simulator at its rate, pl011-relay between it and QEMU (QEMU's
# trace of the UART's registers into DIR/trace, the UART's bytes on DIR/uart.in and
# DIR/uart.out), the guest, then the relay's and the simulator's ends.
RELAY_PID=
boot_pl011() { # boot, simulator baud
    local boot=$1 dir=$WORK/$1 started=$SECONDS status=0 fifo i
    start_sim "$boot" "$2"
    for fifo in trace uart.in uart.out; do
        rm -f "$dir/$fifo"
        mkfifo "$dir/$fifo"
    done
    "$WORK/pl011-relay" "$dir/trace" "$dir/uart" "$dir/hc" 2>"$dir/relay.txt" &
    RELAY_PID=$!
    boot_guest "$boot" hvc0 tcg 300 -chardev "pipe,id=hc,path=$dir/uart" -serial chardev:hc \
        -trace pl011_write -D "$dir/trace" || status=1
    # The relay ends with QEMU's trace (unless QEMU never opened it).
    for ((i = 0; i < 50; i++)); do
        kill -0 "$RELAY_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$RELAY_PID" 2>/dev/null
    wait "$RELAY_PID" 2>/dev/null
    RELAY_PID=
    sim_stop
    echo "-- boot $boot: $((SECONDS - started)) s"
    return $status
}

# Bytes the simulator ignored at each rate tried before the one it answers at: what
# the guest sent at a wrong rate arrived at that rate, and went unanswered.
wrong_rates_ignored() { # boot, rate
    local r
    for r in 115200 9600 38400 57600; do
        [ "$r" = "$2" ] && return 0
        grep -Eq "^[0-9.]+ $r ignored " "$WORK/$1/sim.record" ||
            { echo "nothing ignored at $r:"; grep -E 'cmd I|ignored' "$WORK/$1/sim.record" | head; return 1; }
    done
}
on_pl011_driver() { # boot
    grep -qx 'ttyAMA0 driver=uart-pl011' "$WORK/$1/facts" || { echo "ttyAMA0 is not on amba-pl011:"; out "$1/facts"; return 1; }
}
ttyama_listed() { # boot/name
    ran_ok "$1" || return 1
    grep -Eq "^COM97 +/dev/ttyAMA0( |\$)" "$WORK/$1.out" || { echo "no 'COM97 /dev/ttyAMA0' in:"; out "$1.out"; return 1; }
}
show_run_time() { # boot/name, what
    echo "-- $2: $(awk 'NR == FNR { s = $1; next } { printf "%.1f", $1 - s }' "$WORK/$1.started" "$WORK/$1.ended" 2>/dev/null) s"
}

if pl011_wanted; then
    pl011_started=$SECONDS
    setup_arm64
    MACHINE=(qemu-system-aarch64 -M virt -cpu cortex-a53)
    KERNEL_ARGS= # the check above is x86's alone
    KERNEL=$ARM64_KERNEL
    INITRAMFS=$WORK/initramfs-arm64.cpio
    VIRTIO_SERIAL=virtio-serial-device
    echo "-- arm64 guest: $KERNEL, accelerator tcg"
    for rate in 9600 38400 57600; do
        wanted "pl011-rate-$rate" || continue
        if boot_pl011 "pl011-rate-$rate" "$rate"; then
            check "PL011 (ttyAMA0), version --port at $rate baud: the rates before it tried, $rate answered" rate_answered "pl011-rate-$rate" "$rate"
            check "PL011 (ttyAMA0) at $rate baud: what was sent at the rates before reached the HC at those and went unanswered" wrong_rates_ignored "pl011-rate-$rate" "$rate"
        else
            check "the guest of pl011-rate-$rate ran to its end" false
        fi
    done
    if ! wanted pl011-line; then
        :
    elif boot_pl011 pl011-line 115200; then
        show_run_time pl011-line/update "PL011 (ttyAMA0), the whole update"
        check "PL011: ttyAMA0 is on the amba-pl011 driver (uart-pl011)" on_pl011_driver pl011-line
        check "PL011 (ttyAMA0), version --port at 115200 baud: answered at the first rate" rate_answered pl011-line 115200
        check "PL011 (ttyAMA0), update --port /dev/ttyAMA0: exit 0 and 'Update Complete.'" update_complete pl011-line/update
        check "PL011 (ttyAMA0): the simulator's flash holds the image" flash_holds_image pl011-line/sim.flash
        check "PL011: ports lists COM97 /dev/ttyAMA0" ttyama_listed pl011-line/ports
        check "PL011: auto-detect finds the HC at COM97 (ttyAMA0)" scan_found pl011-line/scan COM97 115200 2.08
        check "PL011: auto-detect leaves ttyAMA0 as found" left_as_found pl011-line/scan.before pl011-line/scan.after
    else
        check "the guest of pl011-line ran to its end" false
    fi
    echo "-- the arm64 guest's boots: $((SECONDS - pl011_started)) s"
fi

checks_end
