#!/usr/bin/env bash
# Runs quorvel-cli inside a small Linux guest in QEMU, on a real kernel UART.
#
#   tests/guest/run-guest-tests.sh [--verbose]
#
# The guest's ttyS1 is QEMU's emulated 16550A, driven by the kernel's 8250 driver;
# QEMU carries it onto the pseudo-terminal of the simulated hand control on this
# machine (the host-tty back end, so the guest's baud rate and raw 8-N-1 setting reach
# the simulator, which answers only at its one rate). A pseudo-terminal alone has no
# baud rate, no modem lines, no low-latency flag and no sysfs type; here all of them
# are real. The guest is Debian's kernel and an initramfs of busybox, a statically
# linked quorvel-cli, a synthetic image and tests/guest/init: nothing else.
#
# Each boot has a simulator of its own (QEMU keeps the pty open from start to end, so
# the simulator cannot be changed under a running guest). The guest writes what it
# saw to a virtio port; this script judges it, with the simulator's record and flash.
# Prints "PASS: ..." or "FAIL: ..." for every check and a closing "N passed, N failed";
# exits non-zero when a check failed or a guest did not run to its end.
#
# Installs its Debian packages first (scripts/packages.sh, GUEST_PACKAGES; as root,
# or it prints the apt-get line), then builds the "guest" preset in build-guest/.
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VERBOSE=0
while [ $# -gt 0 ]; do
    case $1 in
        --verbose) VERBOSE=1; shift ;;
        *) echo "usage: $0 [--verbose]" >&2; exit 2 ;;
    esac
done
fail_setup() { echo "run-guest-tests: $*" >&2; exit 2; }

# ---- What must be there ---------------------------------------------------------------
source "$ROOT/scripts/packages.sh"
bash "$ROOT/scripts/ensure-packages.sh" "${GUEST_PACKAGES[@]}" || fail_setup "packages are missing"
command -v qemu-system-x86_64 >/dev/null || fail_setup "qemu-system-x86_64 is missing"
BUSYBOX=/bin/busybox
[ -x $BUSYBOX ] || fail_setup "$BUSYBOX is missing (busybox-static)"
readelf -l $BUSYBOX 2>/dev/null | grep -q 'INTERP' && fail_setup "$BUSYBOX is not static: the guest has no C library (install busybox-static)"
# The newest kernel under /boot whose modules are installed (the guest loads virtio's).
KERNEL=
KVER=
for vmlinuz in $(ls -v /boot/vmlinuz-* 2>/dev/null); do
    version=${vmlinuz#/boot/vmlinuz-}
    [ -r "$vmlinuz" ] && [ -f "/lib/modules/$version/modules.dep" ] && { KERNEL=$vmlinuz; KVER=$version; }
done
[ -n "$KERNEL" ] || fail_setup "no readable /boot/vmlinuz-* with its modules (linux-image-amd64)"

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
STAGE=$WORK/initramfs
mkdir -p "$STAGE/bin" "$STAGE/modules"
cp $BUSYBOX "$STAGE/bin/busybox"
cp "$CLI" "$STAGE/bin/quorvel-cli"
cp "$ROOT/tests/guest/init" "$STAGE/init"
chmod 755 "$STAGE/init"
cp "$IMAGE" "$STAGE/image.QVF"
# virtio_console (the console hvc0 and the results port) and what it needs, in the
# order modules.dep gives: each module's dependencies, last listed first.
MODDIR=/lib/modules/$KVER
: >"$STAGE/modules/order"
for wanted in virtio_pci virtio_console; do
    line=$(grep -E "(^|/)$wanted\.ko(\.[a-z]+)?:" "$MODDIR/modules.dep") || fail_setup "$wanted is not in $MODDIR/modules.dep"
    read -r -a deps <<<"${line#*:}"
    for ((i = ${#deps[@]} - 1; i >= -1; i--)); do
        module=$([ $i -ge 0 ] && echo "${deps[$i]}" || echo "${line%%:*}")
        file=${module##*/}
        case $file in *.ko) ;; *) fail_setup "$module is compressed; the guest's insmod takes plain .ko files" ;; esac
        grep -qx "$file" "$STAGE/modules/order" && continue
        cp "$MODDIR/$module" "$STAGE/modules/$file"
        echo "$file" >>"$STAGE/modules/order"
    done
done
(cd "$STAGE" && find . | cpio -o -H newc --quiet) >"$WORK/initramfs.cpio" || fail_setup "cpio failed"

# ---- Stopping what was started ----------------------------------------------------------
SIM_PID=
QEMU_PID=
cleanup() {
    [ -n "$QEMU_PID" ] && kill -TERM "$QEMU_PID" 2>/dev/null && wait "$QEMU_PID" 2>/dev/null
    [ -n "$SIM_PID" ] && kill -TERM "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
    true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- Counting -------------------------------------------------------------------------
PASSED=0
FAILED=0
check() { # name, then a command that succeeds when the check passes
    local name=$1
    shift
    local why
    if why=$("$@" 2>&1); then
        PASSED=$((PASSED + 1))
        echo "PASS: $name"
        [ "$VERBOSE" = 1 ] && [ -n "$why" ] && echo "$why" | sed 's/^/    /'
    else
        FAILED=$((FAILED + 1))
        echo "FAIL: $name"
        echo "$why" | head -n 40 | sed 's/^/    /'
    fi
    true
}

# ---- The simulated hand control -------------------------------------------------------------
start_sim() { # boot, baud, further options
    local boot=$1 baud=$2
    shift 2
    "$HCSIM" --link "$WORK/$boot/hc" --baud "$baud" --hardware 3.02 --firmware 4.12 --database 2.07 \
        --record "$WORK/$boot/sim.record" --dump "$WORK/$boot/sim.flash" "$@" >"$WORK/$boot/sim.out" 2>&1 &
    SIM_PID=$!
    local i
    for i in $(seq 100); do
        grep -q '^ready ' "$WORK/$boot/sim.out" 2>/dev/null && return 0
        kill -0 "$SIM_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$WORK/$boot/sim.out" >&2
    fail_setup "the simulator did not get ready"
}
stop_sim() {
    [ -n "$SIM_PID" ] || return 0
    kill -TERM "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
}

# ---- Booting the guest --------------------------------------------------------------------
# Debian's kernel hangs under a nested KVM like this machine's, right after the BIOS;
# TCG (QEMU's own CPU) boots it in seconds. KVM is used only when a probe boot
# reaches /init under it.
ACCEL=${QUORVEL_GUEST_ACCEL:-}

# Boots the guest once and splits what it wrote into $WORK/BOOT/NAME files.
boot_guest() { # boot, kernel console (hvc0 | ttyS0), accel, seconds, ttyS1 chardev options
    local boot=$1 console=$2 accel=$3 limit=$4 uart1=$5
    local dir=$WORK/$boot
    mkdir -p "$dir"
    local uart0=(-serial null)
    [ "$console" = ttyS0 ] && uart0=(-serial "file:$dir/ttyS0.txt")
    timeout "$limit" qemu-system-x86_64 -accel "$accel" -m 256 -nodefaults -nographic -no-reboot \
        -monitor none -kernel "$KERNEL" -initrd "$WORK/initramfs.cpio" \
        -append "console=$console quiet panic=-1 quorvel.boot=$boot" \
        "${uart0[@]}" -chardev "$uart1" -serial chardev:hc \
        -device virtio-serial-pci \
        -chardev "file,id=console,path=$dir/hvc0.txt" -device virtconsole,chardev=console \
        -chardev "file,id=results,path=$dir/results.txt" -device virtserialport,chardev=results,name=quorvel.results \
        >"$dir/qemu.txt" 2>&1 </dev/null &
    QEMU_PID=$!
    wait "$QEMU_PID"
    local status=$?
    QEMU_PID=
    awk -v dir="$dir" '
        /^@@begin / { name = substr($0, 9); file = dir "/" name; printf "" > file; next }
        /^@@end /   { close(file); file = ""; next }
        file != ""  { print > file }
    ' "$dir/results.txt" 2>/dev/null
    grep -qx '@@done' "$dir/results.txt" 2>/dev/null || {
        echo "the guest did not run to its end (qemu exit $status); its console:" >&2
        tail -n 15 "$dir/hvc0.txt" "$dir/qemu.txt" >&2
        return 1
    }
}

# A whole boot: the simulator, the guest, then the simulator stopped (its record and
# flash are written at exit).
boot_with_sim() { # boot, kernel console, simulator baud, simulator options...
    local boot=$1 console=$2 baud=$3
    shift 3
    mkdir -p "$WORK/$boot"
    start_sim "$boot" "$baud" "$@"
    local started=$SECONDS
    boot_guest "$boot" "$console" "$ACCEL" 300 "serial,id=hc,path=$WORK/$boot/hc"
    local status=$?
    stop_sim
    echo "-- boot $boot: $((SECONDS - started)) s"
    return $status
}

if [ -z "$ACCEL" ]; then
    ACCEL=tcg
    if [ -r /dev/kvm ] && [ -w /dev/kvm ] &&
        boot_guest probe hvc0 kvm 12 "null,id=hc" 2>/dev/null; then
        ACCEL=kvm
    fi
fi
echo "-- guest: $KERNEL, accelerator $ACCEL"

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

# The simulator's flash holds the image: program and database from 0x8000 on, the
# three entries and the closing word in the first 0x50 bytes, the boot code
# 0x50..0x7FFF as the simulator started with it.
flash_holds_image() { # boot
    local flash=$WORK/$1/sim.flash pristine=$WORK/rate-9600/sim.flash
    [ -f "$flash" ] || { echo "no flash dump"; return 1; }
    cmp <(tail -c +$((0x8000 + 1)) "$flash") <(tail -c +$((0x8000 + 1)) "$IMAGE") || return 1
    local entries
    entries=$(head -c $((0x50)) "$flash" | od -An -v -tx1 | tr -s ' \n' ' ')
    local want="" i
    for ((i = 0; i < 0x50; i++)); do
        case $i in
            0) want+=" 00 ef 50 f0" ;; 8) want+=" 08 ef 40 f0" ;; 24) want+=" 00 ef 48 f0" ;;
            76) want+=" 00 00" ;;
            1 | 2 | 3 | 9 | 10 | 11 | 25 | 26 | 27 | 77) ;;
            *) want+=" ff" ;;
        esac
    done
    [ "$entries" = "$want " ] || { echo "the first 0x50 bytes:$entries"; return 1; }
    cmp <(head -c $((0x8000)) "$flash" | tail -c +$((0x50 + 1))) <(head -c $((0x8000)) "$pristine" | tail -c +$((0x50 + 1))) ||
        { echo "the boot code changed"; return 1; }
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

scan_found_com66() { # boot/name, rate, database shown
    ran_ok "$1" && versions_shown "$1" "${3:-}" || return 1
    trace_of "$1" | awk -v r="$2" '$1 == "COM66" && $2 == r && $3 == "<"' | grep -q . ||
        { echo "no reply from COM66 at $2:"; trace_of "$1" | tail -n 5; return 1; }
}

# The scan sent nothing to the kernel's console: no byte to COM65 (ttyS0).
scan_spares_console() { # boot/name
    grep -qx 'console=ttyS0' "$WORK/${1%%/*}/facts" || { echo "the console is not ttyS0:"; out "${1%%/*}/facts"; return 1; }
    trace_of "$1" | awk '$1 == "COM65" && $3 == ">"' | head -n 3 | grep . && return 1
    true
}

# ---- The boots and their checks ----------------------------------------------------------------------
# Rates first: rate-9600's flash, never written, is the pristine flash the others are
# held to.
for rate in 9600 38400; do
    if boot_with_sim "rate-$rate" hvc0 "$rate"; then
        check "version --port /dev/ttyS1 at $rate baud: the rates before it tried, $rate answered" rate_answered "rate-$rate" "$rate"
    else
        check "the guest of rate-$rate ran to its end" false
    fi
done

if boot_with_sim line hvc0 115200 --fault none@I3; then
    check "version --port /dev/ttyS1 at 115200 baud: answered at the first rate" rate_answered line 115200
    check "update --port /dev/ttyS1: exit 0 and 'Update Complete.'" update_complete line/update
    check "update --port /dev/ttyS1: the simulator's flash holds the image" flash_holds_image line
    check "8250 line set-up: DTR and RTS low and low latency set while the tool sends" line_setup_on_8250 line/update
    check "auto-detect with no HC answering: ttyS0 and ttyS1 tried, ttyS2 and ttyS3 (type 0) never opened" scan_skips_absent_uarts line/scan-none
    check "auto-detect with no HC answering: ttyS0 and ttyS1 left as found" left_as_found line/scan-none.before line/scan-none.after
    # This scan follows the update: the simulator now reports the image's database.
    check "auto-detect finds the HC at COM66 (ttyS1)" scan_found_com66 line/scan 115200 2.08
    check "auto-detect that found the HC: ttyS0 and ttyS1 left as found" left_as_found line/scan-none.before line/scan.after
else
    check "the guest of line ran to its end" false
fi

if boot_with_sim faults hvc0 115200 --fault wrong@E1 --fault badsum@D10; then
    check "refused erase: exit 1 and the failure message" update_failed faults/refused-erase wrong@E1
    check "wrong checksum: exit 1 and the failure message" update_failed faults/bad-checksum badsum@D10
    check "the retry after both faults: 'Update Complete.'" update_complete faults/retry
    check "the retry after both faults: the simulator's flash holds the image" flash_holds_image faults
else
    check "the guest of faults ran to its end" false
fi

if boot_with_sim console ttyS0 57600; then
    check "version --port /dev/ttyS1 at 57600 baud: the rates before it tried, 57600 answered" rate_answered console 57600
    check "console on ttyS0: auto-detect finds the HC at COM66 at 57600" scan_found_com66 console/scan 57600
    check "console on ttyS0: auto-detect sends nothing to the active console" scan_spares_console console/scan
    check "console on ttyS0: auto-detect leaves ttyS0 and ttyS1 as found" left_as_found console/scan.before console/scan.after
else
    check "the guest of console ran to its end" false
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]
