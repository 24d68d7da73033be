#!/usr/bin/env bash
# Runs the Windows programs under Wine against the simulated hand control.
#
#   tests/wine/run-wine-tests.sh [--screenshot FILE] [--screenshot-192 FILE] [--verbose]
#   tests/wine/run-wine-tests.sh --bench IMAGE      (see bench/wine-window.sh)
#
# Brings the Windows build up to date first (the "windows" preset, build-windows/;
# with $QUORVEL_WINDOWS_BUILD set, that folder is used as it is), and needs a Linux
# build with the simulator and the image generator (tools/) in $QUORVEL_LINUX_BUILD
# (default build/, the "default" preset). Installs nothing; says what is missing
# and stops.
#
# Everything happens in a throwaway Wine prefix under the Windows build folder. Its
# COM5 leads to the simulator's pseudo-terminal; every other COM number the loader
# can name (1..255) leads to no device, so no test reaches a real serial port.
# Prints "PASS: ..." or "FAIL: ..." for every check made here and for every run of a
# Windows test program (scripts/lib/checks.sh; --verbose adds what each check said),
# and one closing line "N passed, N failed": the sum of the Windows test programs'
# own counts and of the checks made here. The prefix runs at 96 dpi but for the
# window's fit at 120, 144 and 192 dpi (and the second screenshot, taken at 192 dpi,
# as on a screen at 200 % scale).
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINBUILD=${QUORVEL_WINDOWS_BUILD:-$ROOT/build-windows}
LINUXBUILD=${QUORVEL_LINUX_BUILD:-$ROOT/build}
SCREENSHOT=
SCREENSHOT_192=
VERBOSE=0
BENCH_IMAGE=
while [ $# -gt 0 ]; do
    case $1 in
        --screenshot) SCREENSHOT=${2:?--screenshot needs a file}; shift 2 ;;
        --screenshot-192) SCREENSHOT_192=${2:?--screenshot-192 needs a file}; shift 2 ;;
        --verbose) VERBOSE=1; shift ;;
        --bench) BENCH_IMAGE=${2:?--bench needs an image}; shift 2 ;;
        *) echo "usage: $0 [--screenshot FILE] [--screenshot-192 FILE] [--verbose] | --bench IMAGE" >&2; exit 2 ;;
    esac
done

fail_setup() { echo "run-wine-tests: $*" >&2; exit 2; }
source "$ROOT/scripts/lib/sim.sh"
source "$ROOT/scripts/lib/checks.sh"

# ---- What must be there ---------------------------------------------------------
for tool in wine wineserver wineboot; do
    command -v $tool >/dev/null || fail_setup "$tool is missing (Debian: apt-get install wine wine64)"
done
command -v Xvfb >/dev/null || fail_setup "Xvfb is missing (Debian: apt-get install xvfb)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || command -v x86_64-w64-mingw32-g++ >/dev/null ||
    fail_setup "mingw-w64 is missing (Debian: apt-get install mingw-w64); it builds the Windows programs"
if [ -n "$SCREENSHOT$SCREENSHOT_192" ]; then
    command -v xwininfo >/dev/null || fail_setup "xwininfo is missing (Debian: apt-get install x11-utils)"
    command -v import >/dev/null || fail_setup "import is missing (Debian: apt-get install imagemagick)"
fi

if [ -z "${QUORVEL_WINDOWS_BUILD:-}" ]; then
    mkdir -p "$WINBUILD"
    if ! (cd "$ROOT" && cmake --preset windows && cmake --build --preset windows) \
        >"$WINBUILD/wine-tests-build.log" 2>&1; then
        tail -n 30 "$WINBUILD/wine-tests-build.log" >&2
        fail_setup "the Windows build failed; see $WINBUILD/wine-tests-build.log"
    fi
fi

LOADER=$WINBUILD/win32/QuorvelLoader.exe
CLI=$WINBUILD/cli/quorvel-cli.exe
TESTS=$WINBUILD/tests/wine/quorvel-wine-tests.exe
PROBE=$WINBUILD/tests/wine/quorvel-ui-probe.exe
HCSIM=$LINUXBUILD/tools/hcsim/quorvel-hcsim
MKIMAGE=$LINUXBUILD/tools/mkimage/quorvel-mkimage
for exe in "$LOADER" "$CLI" "$TESTS" "$PROBE"; do
    [ -f "$exe" ] || fail_setup "$exe is missing: cmake --preset windows && cmake --build --preset windows"
done
for exe in "$HCSIM" "$MKIMAGE"; do
    [ -x "$exe" ] || fail_setup "$exe is missing: build the Linux tree in $LINUXBUILD (or set QUORVEL_LINUX_BUILD)"
done

WORK=$WINBUILD/wine-tests
rm -rf "$WORK"
mkdir -p "$WORK"
LINK=$WORK/hc-link
export WINEPREFIX=$WORK/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export LC_ALL=C.UTF-8

# ---- Stopping what was started ----------------------------------------------------
XVFB_PID=
SIM_PID=
LOADER_PID=
cleanup() {
    sim_stop
    [ -n "$LOADER_PID" ] && kill -TERM "$LOADER_PID" 2>/dev/null && wait "$LOADER_PID" 2>/dev/null
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1 && wineserver -w >/dev/null 2>&1
    display_stop
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- Counting ---------------------------------------------------------------------
CHECKS_VERBOSE=$VERBOSE
checks_start "$WORK"
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

# Runs one Windows test program and adds its closing line to the counts.
run_tests() { # label, program, arguments...
    local label=$1 program=$2
    shift 2
    local log=$WORK/$label.log
    timeout 300 wine "$program" "$@" 2>&1 </dev/null | tr -d '\r' >"$log"
    local status=${PIPESTATUS[0]}
    local closing
    closing=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
    if [ -z "$closing" ]; then
        fail "$label ended without its closing line (exit $status)"
        echo "    last lines of $log:"
        tail -n 20 "$log" | sed 's/^/    /'
        return
    fi
    local passed=${closing%% passed*} failed=${closing#*, }
    failed=${failed%% failed}
    checks_add "$passed" "$failed" "$label: $closing" "$status"
    if [ "$failed" != 0 ] || [ "$status" != 0 ]; then
        echo "    from $log:"
        grep -E -B2 -A8 'Failure|FAILED|error' "$log" | head -n 60 | sed 's/^/    /'
    fi
}

# ---- The simulated hand control -----------------------------------------------------
start_sim() { # name, baud, further options
    local name=$1 baud=$2
    shift 2
    SIM_PROGRAM=$HCSIM sim_start_hc "$WORK/$name.sim" "$LINK" "$baud" "$WORK/$name.record" "$WORK/$name.flash" "$@" ||
        exit 1
}
# Has the simulator write its flash now, and waits until it has.
dump_sim_now() { # name
    local record=$WORK/$1.record before i
    before=$(grep -c ' dump ' "$record")
    kill -USR1 "$SIM_PID"
    for i in $(seq 100); do
        [ "$(grep -c ' dump ' "$record")" -gt "$before" ] && return 0
        sleep 0.1
    done
    return 1
}

# ---- X display and Wine prefix -----------------------------------------------------
display_start "$WORK/display" 1024x768x24 || fail_setup "Xvfb did not start"

timeout 300 wineboot -i >"$WORK/wineboot.log" 2>&1 || fail_setup "wineboot failed; see $WORK/wineboot.log"
# COM5 leads to the simulator; every other number of the loader's range 1..255 is
# claimed for a path that does not exist (Wine makes a device of it that opens but
# passes no byte). Wine maps the machine's own /dev/ttyS* to the first numbers
# nobody claimed, so they land above the loader's range.
{
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
    for n in $(seq 1 255); do
        if [ "$n" = 5 ]; then
            printf '"COM5"="%s"\r\n' "$LINK"
        else
            printf '"COM%d"="/nonexistent/quorvel-no-port"\r\n' "$n"
        fi
    done
    # Wine draws the window's own frame and caption: there is no window manager.
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Managed"="N"\r\n"Decorated"="N"\r\n'
    # The classic Windows colours, as the loader's unthemed controls expect them.
    printf '\r\n[HKEY_CURRENT_USER\\Control Panel\\Colors]\r\n'
    printf '"%s"="%s"\r\n' ButtonFace "212 208 200" ButtonLight "212 208 200" Menu "212 208 200" \
        Scrollbar "212 208 200" ButtonHilight "255 255 255" ButtonShadow "128 128 128" \
        ButtonDkShadow "64 64 64" GrayText "128 128 128" ActiveTitle "10 36 106" \
        GradientActiveTitle "166 202 240" InactiveTitle "128 128 128" TitleText "255 255 255" \
        ActiveBorder "212 208 200" InactiveBorder "212 208 200" Window "255 255 255"
    printf '\r\n'
} >"$WORK/prefix-settings.reg"
wine regedit /S "$(winpath "$WORK/prefix-settings.reg")" >>"$WORK/wineboot.log" 2>&1
wineserver -w
# The dots per inch of the prefix's screen, as the display scale sets them on Windows
# (96 at 100 %). Each Wine process reads them as it starts.
set_prefix_dpi() { # dpi
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' \
        "$1" >"$WORK/dpi.reg"
    wine regedit /S "$(winpath "$WORK/dpi.reg")" >>"$WORK/wineboot.log" 2>&1
}
# Wine's own fonts ("MS Sans Serif" as a bitmap font, Marlett for the caption
# buttons) are looked for in the prefix's Fonts folder, which Debian's wineboot
# leaves empty; without them Wine substitutes wider faces and the labels clip.
for font in /usr/share/wine/fonts/*; do
    [ -e "$WINEPREFIX/drive_c/windows/Fonts/${font##*/}" ] || cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
done
rm -f "$WINEPREFIX"/dosdevices/com*
# One Wine session from here to the end: the device manager makes the COM links once.
wineserver -p >/dev/null 2>&1
wine cmd /c exit >>"$WORK/wineboot.log" 2>&1
for link in "$WINEPREFIX"/dosdevices/com*; do
    target=$(readlink "$link")
    n=${link##*/com}
    case $target in
        "$LINK" | /nonexistent/*) ;;
        *) if [ "$n" -le 255 ]; then fail_setup "COM$n leads to $target: refusing to run"; fi
           rm -f "$link" ;; # a real port above the scan; not needed by any test
    esac
done
[ "$(readlink "$WINEPREFIX/dosdevices/com5")" = "$LINK" ] || fail_setup "COM5 is not mapped to the simulator"

# ---- The benchmark: one update through the window, its CPU read from outside ---------
# The process that runs an exe of this prefix, by its command line and environment.
wine_process_of() { # exe name
    local p
    for p in /proc/[0-9]*; do
        tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q "$1" || continue
        tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}
# This prefix's wineserver works in a folder named after the prefix's device and inode.
wineserver_process() {
    local dev ino p
    read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
    local dir
    dir=$(printf 'server-%x-%x' "$dev" "$ino")
    for p in /proc/[0-9]*; do
        [ "$(basename "$(readlink "$p/cwd" 2>/dev/null)")" = "$dir" ] || continue
        tr '\0' ' ' 2>/dev/null <"$p/cmdline" | grep -q wineserver || continue
        echo "${p#/proc/}"
        return 0
    done
    return 1
}
cpu_ticks() { # pid: user + system clock ticks, all threads
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}
wait_for_file() { # path, seconds
    local i
    for i in $(seq $(($2 * 100))); do [ -e "$1" ] && return 0; sleep 0.01; done
    return 1
}
run_bench() {
    local marks=$WORK/marks loader= server=
    mkdir -p "$marks"
    sim_start "$WORK/bench.sim" "$HCSIM" --link "$LINK" --baud 115200 --line-rate --hardware 3.02 --firmware 4.12 \
        --database 2.07 --erase-ms 20 --chunk-ms 1 --latency-ms 0 --summary "$WORK/bench.summary" ||
        fail_setup "the simulator did not get ready"
    wine "$LOADER" >"$WORK/loader.log" 2>&1 </dev/null &
    LOADER_PID=$!
    timeout 700 wine "$PROBE" --gtest_filter='BenchLoader.*' --image="$(winpath "$BENCH_IMAGE")" --port=COM5 \
        --mark="$(winpath "$marks")" >"$WORK/bench.log" 2>&1 </dev/null &
    local probe=$!
    # Found before the click, so that the click's time is read the moment it comes.
    local i
    for i in $(seq 300); do
        loader=$(wine_process_of QuorvelLoader.exe) && break
        sleep 0.1
    done
    [ -n "$loader" ] || fail_setup "no QuorvelLoader.exe process"
    server=$(wineserver_process) || fail_setup "no wineserver for $WINEPREFIX"
    wait_for_file "$marks/clicked" 60 || fail_setup "the window was not driven; see $WORK/bench.log"
    local t0 l0 s0 t1 l1 s1
    t0=$(date +%s.%N) l0=$(cpu_ticks "$loader") s0=$(cpu_ticks "$server")
    wait_for_file "$marks/done" 600 || fail_setup "the update did not end; see $WORK/bench.log"
    t1=$(date +%s.%N) l1=$(cpu_ticks "$loader") s1=$(cpu_ticks "$server")
    wait "$probe"
    sim_stop
    tr -d '\r' <"$WORK/bench.log" | grep -qx '1 passed, 0 failed' ||
        { tail -n 20 "$WORK/bench.log"; fail_setup "the update through the window failed"; }
    awk -v t0="$t0" -v t1="$t1" -v l="$((l1 - l0))" -v s="$((s1 - s0))" -v hz="$(getconf CLK_TCK)" 'BEGIN {
        wall = t1 - t0
        printf "QuorvelLoader.exe under Wine, hw3 + database, 0 ms latency: %.3f s wall (click to \"Update Complete.\")\n", wall
        printf "  the loader process (window and worker threads): %.2f s CPU = %.2f %% of wall\n", l / hz, 100 * l / hz / wall
        printf "  wineserver (its serial and message requests):    %.2f s CPU = %.2f %% of wall\n", s / hz, 100 * s / hz / wall
    }'
    local summary
    summary=$(tr -d '\n' <"$WORK/bench.summary")
    echo "  the simulator saw $(grep -o '"chunks_programmed":[0-9]*' <<<"$summary" | cut -d: -f2) chunks programmed" \
        "in $(grep -o '"opens":[0-9]*' <<<"$summary" | cut -d: -f2) opens of the port"
}
# The command-line tools on the same image and simulator settings, the Linux one and
# the Windows one under Wine, one after the other. The simulator's record gives both
# the same clock: the span from the loader's first open to the HC's last reply, set
# beside the protocol's bound for what the simulator recorded (bench/README.md),
# less the last pass's closing pause, which comes after the last reply. What is left
# over, per exchange, is mostly how late each wait woke for its reply.
BENCH_CLI_HEADER_SHOWN=0
bench_cli() { # label, the name shown, then the command line
    local label=$1 shown=$2 server= s0=0 s1=0
    shift 2
    sim_start "$WORK/$label.sim" "$HCSIM" --link "$LINK" --baud 115200 --line-rate --hardware 3.02 --firmware 4.12 \
        --database 2.07 --erase-ms 20 --chunk-ms 1 --latency-ms 0 --summary "$WORK/$label.summary" \
        --record "$WORK/$label.record" || fail_setup "the simulator did not get ready"
    # wineserver does the Windows tool's serial requests; the Linux tool makes none.
    [ "$1" = wine ] && server=$(wineserver_process) && s0=$(cpu_ticks "$server")
    local TIMEFORMAT='%R %U %S'
    { time "$@" >"$WORK/$label.out" 2>"$WORK/$label.err" </dev/null; } 2>"$WORK/$label.time"
    [ -n "$server" ] && s1=$(cpu_ticks "$server")
    sim_stop
    tr -d '\r' <"$WORK/$label.out" | grep -qx 'Update Complete.' ||
        { tail -n 5 "$WORK/$label.err"; fail_setup "$label: the update failed"; }
    if [ "$BENCH_CLI_HEADER_SHOWN" = 0 ]; then
        BENCH_CLI_HEADER_SHOWN=1
        echo
        echo "The command-line tools, the same case (span: the simulator's clock, from the loader's first open"
        echo "to the HC's last reply; bound: as above, less the last pass's closing pause, which comes after it):"
        printf '%-24s %8s %8s %7s %9s %14s   %s\n' front "span s" "bound s" ratio exchanges "over/exchange" \
            "CPU over exec to exit"
    fi
    awk -v label="$shown" -v timing="$(cat "$WORK/$label.time")" -v server="$((s1 - s0))" \
        -v hz="$(getconf CLK_TCK)" -v summary="$(tr -d '\n' <"$WORK/$label.summary")" '
        function field(name) {
            if (!match(summary, "\"" name "\":[0-9]+")) return 0
            return substr(summary, RSTART + length(name) + 3, RLENGTH - length(name) - 3) + 0
        }
        $3 == "open" { if (!first) first = $1; pending = 1 }
        $3 == "cmd" { if (pending && $4 != "I") passes++; pending = 0 }
        $3 == "reply" { last = $1 }
        END {
            split(timing, t, " ")
            span = last - first
            bound = (field("bytes_to_hc") + field("bytes_from_hc")) * 10 / field("baud") + field("device_ms") / 1000 \
                    + field("latency_ms") / 1000 + 0.1 * (passes - 1)
            exchanges = field("I") + field("S") + field("E") + field("P") + field("D")
            cpu = sprintf("%.2f %% of %.2f s", 100 * (t[2] + t[3]) / t[1], t[1])
            if (server > 0) cpu = cpu sprintf(" + wineserver %.2f %%", 100 * server / hz / t[1])
            printf "%-24s %8.3f %8.3f %7.4f %9d %11.0f us   %s\n", label, span, bound, span / bound, exchanges,
                   1e6 * (span - bound) / exchanges, cpu
        }' "$WORK/$label.record"
}

if [ -n "$BENCH_IMAGE" ]; then
    run_bench
    bench_cli linux-cli "quorvel-cli (Linux)" "$LINUXBUILD/cli/quorvel-cli" update "$BENCH_IMAGE" --port "$LINK"
    bench_cli wine-cli "quorvel-cli.exe (Wine)" wine "$CLI" update "$(winpath "$BENCH_IMAGE")" --port COM5
    exit 0
fi

UPDATE_FAILED="Firmware update failed. Cycle power to Quorvel and try again!"

# ---- Synthetic images ---------------------------------------------------------------
IMAGE=$WORK/synthetic-hw3.QVF
"$MKIMAGE" --hardware 3 --database 2.08 --seed 7 "$IMAGE" >/dev/null || fail_setup "quorvel-mkimage failed"
# A name outside ASCII: file names cross from UTF-16 to UTF-8 and back.
IMAGE_INTL=$WORK/Firmware-$'\u00e9\u00df\u4e2d'.QVF
cp "$IMAGE" "$IMAGE_INTL"

# ---- The programs' version blocks ---------------------------------------------------
run_tests version "$TESTS" --gtest_filter='VersionResource.*'
# The window's layout and captions with the fonts of this prefix, at the display
# scales of 100, 125, 150 and 200 %. One line per control in $WORK/fit-<dpi>.log.
for dpi in 96 120 144 192; do
    set_prefix_dpi "$dpi"
    run_tests "fit-$dpi" "$TESTS" --gtest_filter='WindowFit.*' --dpi="$dpi"
    [ "$VERBOSE" = 1 ] && grep '^fit at' "$WORK/fit-$dpi.log"
done
set_prefix_dpi 96
# A standard handle that is no handle of the program's own leads to NUL.
run_tests std-handles "$TESTS" --gtest_filter='StandardHandles.*'
# Where unfinished updates are remembered: %LOCALAPPDATA%, by its UTF-16 name.
run_tests state-folder "$TESTS" --gtest_filter='StateFolderWin32.*'
# Waiting for a hand control: a wait blocks for its limit and ends on the cancel flag,
# and a waiting link says so once. Whether this Wine gives the device-change
# notifications (or only the timer wakes a wait) is the log's "port watch" line.
run_tests port-watch "$TESTS" --gtest_filter='PortWatchWin32.*'
grep '^port watch' "$WORK/port-watch.log" | sed 's/^/    /'

# ---- The serial backend, the link at each rate, a whole update --------------------------
start_sim port 115200
run_tests port "$TESTS" --gtest_filter='ComPortWin32*' --baud=115200 \
    --record="$(winpath "$WORK/port.record")"
sim_stop # its flash was never written to: the pristine contents
PRISTINE=$(winpath "$WORK/port.flash")

# What the Windows side left on the tty, read back from Linux: the loader puts the
# port's device control block back as it found it when it closes the port (while it
# has the port, the simulator's record shows the rate and the raw line it answered
# at). Wine keeps a port's DCB in the tty's termios: its rate, framing and flow
# control come back; the rest of termios (canonical mode, echo) a DCB cannot carry,
# and Wine sets it raw.
line_dcb() {
    local settings flag
    settings=" $(stty -F "$LINK" -a 2>/dev/null | tr '\n;' '  ') "
    [[ $settings =~ " speed "[0-9]+" baud " ]] && printf '%s' "${BASH_REMATCH[0]}"
    for flag in cs5 cs6 cs7 cs8 parenb parodd cstopb crtscts ixon ixoff; do
        [[ $settings == *" $flag "* ]] && printf ' %s' "$flag"
    done
}
line_left_as_found() { # the line_dcb before
    local now
    now=$(line_dcb)
    [ "$now" = "$1" ] || { echo "line before:$1; after:$now" >&2; return 1; }
}

for baud in 115200 9600 38400 57600; do
    start_sim "link-$baud" "$baud"
    found=$(line_dcb)
    run_tests "link-$baud" "$TESTS" --gtest_filter='LinkWin32.*' --baud="$baud" \
        --record="$(winpath "$WORK/link-$baud.record")"
    check "tty back at the rate, framing and flow control it had before the link at $baud baud" \
        line_left_as_found "$found"
    sim_stop
done

start_sim update 115200
run_tests update "$TESTS" --gtest_filter='UpdateWin32.*' --image="$(winpath "$IMAGE")"
sim_stop
run_tests update-flash "$TESTS" --gtest_filter='FlashDump.*' --image="$(winpath "$IMAGE")" \
    --dump="$(winpath "$WORK/update.flash")" --pristine="$PRISTINE"

# ---- The command-line tool ------------------------------------------------------------
start_sim cli 115200
cli_version() {
    timeout 120 wine "$CLI" version --port COM5 >"$WORK/cli-version.out" 2>"$WORK/cli-version.err" </dev/null &&
        grep -qx 'Hardware:3.02   Firmware:4.12   Database:2.07' <(tr -d '\r' <"$WORK/cli-version.out")
}
cli_update() {
    timeout 300 wine "$CLI" update "$(winpath "$IMAGE_INTL")" --port COM5 \
        >"$WORK/cli-update.out" 2>"$WORK/cli-update.err" </dev/null &&
        grep -qx 'Update Complete.' <(tr -d '\r' <"$WORK/cli-update.out")
}
# The listing names COM5 and opens no port: the simulator sees no new open.
cli_ports() {
    local opens
    opens=$(grep -c ' open$' "$WORK/cli.record")
    timeout 120 wine "$CLI" ports >"$WORK/cli-ports.out" 2>"$WORK/cli-ports.err" </dev/null &&
        grep -q '^COM5 *\\\\\.\\COM5  ' <(tr -d '\r' <"$WORK/cli-ports.out") &&
        timeout 120 wine "$CLI" ports --json >"$WORK/cli-ports.json" 2>>"$WORK/cli-ports.err" </dev/null &&
        grep -qF '{"name":"COM5","device":"\\\\.\\COM5",' "$WORK/cli-ports.json" &&
        [ "$(grep -c ' open$' "$WORK/cli.record")" = "$opens" ]
}
# An image error names the file and the reason on the line under the window's text.
cli_image_error() {
    local missing='Z:\nonexistent\HC.QVF'
    timeout 120 wine "$CLI" info "$missing" >/dev/null 2>"$WORK/cli-error.err" </dev/null
    [ $? = 3 ] && [ "$(tr -d '\r' <"$WORK/cli-error.err" | head -n 2)" = "$(printf 'Error: File open error.\n  %s: No such file or directory' "$missing")" ]
}
check "quorvel-cli.exe version --port COM5" cli_version
check "quorvel-cli.exe update <non-ASCII name> --port COM5" cli_update
check "quorvel-cli.exe ports lists COM5 without opening a port" cli_ports
check "quorvel-cli.exe info <missing file> names the file and the reason" cli_image_error
sim_stop
run_tests cli-flash "$TESTS" --gtest_filter='FlashDump.*' --image="$(winpath "$IMAGE")" \
    --dump="$(winpath "$WORK/cli.flash")" --pristine="$PRISTINE"

# ---- The bench: every COM port scanned at once --------------------------------------
# COM5 is the one hand control; every other number leads to Wine's device with
# nothing behind it and is listed as skipped. Ctrl-C (Wine gives the Unix SIGINT
# to the console handler) stops the update between two commands, and the same
# command then finishes it.
start_sim bench 115200 --chunk-ms 1
bench_version() {
    timeout 120 wine "$CLI" version --all >"$WORK/bench-version.out" 2>"$WORK/bench-version.err" </dev/null &&
        grep -qx 'COM5: Hardware:3.02   Firmware:4.12   Database:2.07' <(tr -d '\r' <"$WORK/bench-version.out") &&
        grep -qx 'Bench: 1 of 1 hand controls read.' <(tr -d '\r' <"$WORK/bench-version.err")
}
# The chunk headers in the record, and the blocks of data the HC took.
record_count() { grep -c " $1" "$WORK/bench.record"; }
bench_stop_and_again() {
    local before pid status i
    before=$(record_count 'cmd P')
    wine "$CLI" update "$(winpath "$IMAGE")" --all >"$WORK/bench-stopped.out" 2>"$WORK/bench-stopped.err" </dev/null &
    pid=$!
    for i in $(seq 600); do
        [ "$(record_count 'cmd P')" -ge $((before + 50)) ] && break
        sleep 0.1
    done
    kill -INT "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 130 ] || { echo "update --all after Ctrl-C: exit $status" >&2; return 1; }
    grep -qx 'COM5: failed: Interrupted.' <(tr -d '\r' <"$WORK/bench-stopped.err") || return 1
    # Every chunk header was followed by its data: the HC was left between two commands.
    [ "$(record_count 'cmd P')" = "$(record_count 'data ')" ] || { echo "a chunk header without its data" >&2; return 1; }
    timeout 300 wine "$CLI" update "$(winpath "$IMAGE")" --all >"$WORK/bench-again.out" 2>"$WORK/bench-again.err" </dev/null &&
        grep -qx 'Bench: 1 of 1 hand controls updated.' <(tr -d '\r' <"$WORK/bench-again.err")
}
check "quorvel-cli.exe version --all finds COM5 among every COM port" bench_version
check "quorvel-cli.exe update --all: Ctrl-C stops at a command, the same command finishes" bench_stop_and_again
sim_stop
run_tests bench-flash "$TESTS" --gtest_filter='FlashDump.*' --image="$(winpath "$IMAGE")" \
    --dump="$(winpath "$WORK/bench.flash")" --pristine="$PRISTINE"

# ---- The cable pulled -------------------------------------------------------------------
# The port's own check: a device that goes away is noticed at once.
start_sim lost 115200 --fault vanish@I2
run_tests lost "$TESTS" --gtest_filter='PortLostWin32.*'
sim_stop

# The simulator goes away under quorvel-cli.exe at each step of an update: the tool
# must say so under the failure's own text, naming the port and what to do, and end
# at once. The simulator flushes its record as it goes back to sleep after the vanish
# and then writes nothing more, so the record's last change is the pull, on the same
# clock as $EPOCHREALTIME.
PULL_WENT="COM5 went away (the cable was pulled or the adapter was reset). Plug it back in, "
pull_ends_with_its_cause() { # name, fault, the error line, what follows "Plug it back in, "
    local name=$1 fault=$2 error=$3 todo=$4 status ended pulled
    start_sim "pull-$name" 115200 --fault "$fault"
    timeout 120 wine "$CLI" update "$(winpath "$IMAGE")" --port COM5 \
        >"$WORK/pull-$name.out" 2>"$WORK/pull-$name.err" </dev/null
    status=$? ended=$EPOCHREALTIME
    pulled=$(stat -c %.9Y "$WORK/pull-$name.record")
    sim_stop
    grep -q ' vanish$' "$WORK/pull-$name.record" || { echo "the line did not go at $fault" >&2; return 1; }
    awk -v a="$pulled" -v b="$ended" -v n="$name" -v f="$fault" \
        'BEGIN { printf "pull at %-11s (%s): %.0f ms from the pull to the exit of quorvel-cli.exe\n", n, f, 1000 * (b - a) }'
    [ "$status" = 1 ] || { echo "exit $status" >&2; return 1; }
    tr -d '\r' <"$WORK/pull-$name.err" | grep -qxF "Error: $error" || { cat "$WORK/pull-$name.err" >&2; return 1; }
    tr -d '\r' <"$WORK/pull-$name.err" | grep -qxF "  $PULL_WENT$todo" || { cat "$WORK/pull-$name.err" >&2; return 1; }
    ! tr -d '\r' <"$WORK/pull-$name.err" | grep -q '^Hint:' || { cat "$WORK/pull-$name.err" >&2; return 1; }
    # Promptly: the command's own limit is 0.5 s to 5 s; Wine's start-up is not in it.
    awk -v a="$pulled" -v b="$ended" 'BEGIN { exit !(b - a < 1.0) }'
}
AGAIN="then run the same update again."
CHUNK="cycle the hand control's power (it was left in the middle of a chunk), $AGAIN"
check "a pull at the identify" pull_ends_with_its_cause Identify vanish@I1 "Can not connect to a Quorvel hand control." "then try again."
check "a pull at a select" pull_ends_with_its_cause Select vanish@S7 "$UPDATE_FAILED" "$AGAIN"
check "a pull in an erase" pull_ends_with_its_cause Erase vanish@E1 "$UPDATE_FAILED" "$AGAIN"
check "a pull at a chunk header" pull_ends_with_its_cause ChunkHeader vanish@P5 "$UPDATE_FAILED" "$CHUNK"
check "a pull in a chunk's data" pull_ends_with_its_cause ChunkData cut@D5 "$UPDATE_FAILED" "$CHUNK"
check "a pull in a status wait" pull_ends_with_its_cause StatusWait vanish@D5 "$UPDATE_FAILED" "$CHUNK"
# The HC's power cycled: a new simulator with the flash the last pull left.
pull_retry_finishes() {
    start_sim pull-retry 115200 --flash-in "$WORK/pull-StatusWait.flash"
    timeout 300 wine "$CLI" update "$(winpath "$IMAGE")" --port COM5 \
        >"$WORK/pull-retry.out" 2>"$WORK/pull-retry.err" </dev/null
    local status=$?
    sim_stop
    [ "$status" = 0 ] && grep -qx 'Update Complete.' <(tr -d '\r' <"$WORK/pull-retry.out")
}
check "the same update after the pull in a status wait finishes" pull_retry_finishes
run_tests pull-retry-flash "$TESTS" --gtest_filter='FlashDump.*' --image="$(winpath "$IMAGE")" \
    --dump="$(winpath "$WORK/pull-retry.flash")" --pristine="$PRISTINE"

# ---- The window ----------------------------------------------------------------------
start_loader() { # [the image to open]
    wine "$LOADER" "$@" >"$WORK/loader.log" 2>&1 </dev/null &
    LOADER_PID=$!
}
loader_ended() { # waits up to 20 s for the loader's wine process to end
    local i
    for i in $(seq 200); do
        kill -0 "$LOADER_PID" 2>/dev/null || { wait "$LOADER_PID" 2>/dev/null; LOADER_PID=; return 0; }
        sleep 0.1
    done
    return 1
}
take_screenshot() { # file
    local id
    id=$(xwininfo -root -tree | grep '"Quorvel Firmware Loader"' | head -n 1 | awk '{print $1}')
    [ -n "$id" ] && import -window "$id" "$1" 2>/dev/null
}

start_sim gui 115200
start_loader
run_tests gui-layout "$PROBE" --gtest_filter='LoaderWindow.*'
run_tests gui "$PROBE" --gtest_filter='DriveLoader.*:-DriveLoader.SlowAcknowledgement*' --image="$(winpath "$IMAGE_INTL")" --port=COM5
check "the simulator wrote its flash after the window's update" dump_sim_now gui
run_tests gui-flash "$TESTS" --gtest_filter='FlashDump.*' --image="$(winpath "$IMAGE")" \
    --dump="$(winpath "$WORK/gui.flash")" --pristine="$PRISTINE"
run_tests gui-close-busy "$PROBE" --gtest_filter='CloseLoader.ClosingDuringAnUpdate*'
check "QuorvelLoader.exe ended after closing during an update" loader_ended
[ -n "$LOADER_PID" ] && { kill -TERM "$LOADER_PID" 2>/dev/null; wait "$LOADER_PID" 2>/dev/null; LOADER_PID=; }
sim_stop

# A second start: a file chosen from C:, the versions shown, as a user sees it; then
# an update whose third acknowledgement comes late, as through a slow adapter.
start_sim gui-again 115200 --fault late=6500@D3
mkdir -p "$WINEPREFIX/drive_c/Quorvel"
cp "$IMAGE" "$WINEPREFIX/drive_c/Quorvel/synthetic-hc3.QVF"
start_loader
run_tests gui-again "$PROBE" --gtest_filter='DriveLoader.BrowseChoosesTheImage:DriveLoader.AltVShowsTheVersions' \
    --image='C:\Quorvel\synthetic-hc3.QVF' --port=COM5
if [ -n "$SCREENSHOT" ]; then
    check "screenshot of the window in $SCREENSHOT" take_screenshot "$SCREENSHOT"
fi
run_tests gui-slow "$PROBE" --gtest_filter='DriveLoader.SlowAcknowledgementShowsTheRedNotice'
run_tests gui-close-idle "$PROBE" --gtest_filter='CloseLoader.ClosingWhenIdle*'
check "QuorvelLoader.exe ended after closing when idle" loader_ended
sim_stop

# Started with an image's path, as Explorer's "Open with" starts it: a folder and a
# name with spaces and letters beyond ASCII, then an update of that image.
start_sim gui-opened 115200
OPENED_DIR="$WINEPREFIX/drive_c/Sternwarte Süd/Größe ñ"
mkdir -p "$OPENED_DIR"
cp "$IMAGE" "$OPENED_DIR/HC Fw 4.13 é.QVF"
OPENED='C:\Sternwarte Süd\Größe ñ\HC Fw 4.13 é.QVF'
start_loader "$OPENED"
run_tests gui-opened "$PROBE" --gtest_filter='OpenedLoader.*' --image="$OPENED"
run_tests gui-opened-update "$PROBE" --gtest_filter='DriveLoader.UpdateOfTheChosenImage'
check "the simulator wrote its flash after the update of the opened image" dump_sim_now gui-opened
run_tests gui-opened-flash "$TESTS" --gtest_filter='FlashDump.*' --image="$(winpath "$IMAGE")" \
    --dump="$(winpath "$WORK/gui-opened.flash")" --pristine="$PRISTINE"
run_tests gui-opened-close "$PROBE" --gtest_filter='CloseLoader.ClosingWhenIdle*'
check "QuorvelLoader.exe ended after closing when idle, opened with an image" loader_ended
sim_stop

# The same at 192 dpi, for the picture of the window on a screen at 200 % scale.
if [ -n "$SCREENSHOT_192" ]; then
    set_prefix_dpi 192
    start_sim gui-192 115200
    start_loader
    run_tests gui-192 "$PROBE" --gtest_filter='DriveLoader.BrowseChoosesTheImage:DriveLoader.AltVShowsTheVersions' \
        --image='C:\Quorvel\synthetic-hc3.QVF' --port=COM5
    check "screenshot of the window at 192 dpi in $SCREENSHOT_192" take_screenshot "$SCREENSHOT_192"
    run_tests gui-192-close "$PROBE" --gtest_filter='CloseLoader.ClosingWhenIdle*'
    check "QuorvelLoader.exe ended after closing at 192 dpi" loader_ended
    sim_stop
    set_prefix_dpi 96
fi

checks_end
