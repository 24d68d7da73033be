# shellcheck shell=bash
# Starting what the project's scripts test against, sourced by them (bash):
#
#   source scripts/lib/sim.sh
#   sim_start "$work/sim.out" "$build/tools/hcsim/quorvel-hcsim" --link "$work/hc" || exit 1
#   ... drive the loader at $work/hc ...
#   sim_stop
#   SIM_PROGRAM=$build/tools/hcsim/quorvel-hcsim
#   sim_start_hc "$work/sim.out" "$work/hc" 115200 "$work/sim.record" "$work/sim.flash" || exit 1
#   display_start "$work/display" 1024x768x24 || exit 1   # exports DISPLAY
#   display_stop
#
# Each start waits until the program says it is ready, and when it does not (it ended,
# or the time ran out) says so on stderr with what the program wrote, stops it and
# returns 1: a script never runs on against a simulator or a display that is not there.
# The waits are a number of short sleeps: SIM_READY_SECONDS (default 10) for the
# simulator, DISPLAY_READY_SECONDS (default 5) for the display.

# The simulated hand control (or a command that starts it, such as qemu-user running a
# cross build's), in the background with stdout and stderr in LOG; SIM_PID is its
# process. Ready when LOG has the simulator's "ready" line.
sim_start() { # LOG COMMAND...
    local log=$1 limit=${SIM_READY_SECONDS:-10} i
    shift
    "$@" >"$log" 2>&1 &
    SIM_PID=$!
    for ((i = 0; i < limit * 10; i++)); do
        grep -q '^ready' "$log" 2>/dev/null && return 0
        if ! kill -0 "$SIM_PID" 2>/dev/null; then
            local status=0
            wait "$SIM_PID" 2>/dev/null || status=$?
            SIM_PID=
            _sim_lib_failed "the simulator ended before it was ready (exit $status)" "$log"
            return 1
        fi
        sleep 0.1
    done
    sim_stop
    _sim_lib_failed "the simulator did not say it was ready within $limit s" "$log"
    return 1
}

# The hand control the suites' checks are written for: hardware 3.02, firmware 4.12,
# database 2.07, answering at one rate, keeping its record and its flash dump.
# SIM_PROGRAM is the simulator; it is started and waited for by sim_start, and fails
# as that does.
sim_start_hc() { # LOG LINK BAUD RECORD DUMP [further options of the simulator]
    local log=$1 link=$2 baud=$3 record=$4 dump=$5
    shift 5
    sim_start "$log" "${SIM_PROGRAM:?SIM_PROGRAM names no simulator}" --link "$link" --baud "$baud" \
        --hardware 3.02 --firmware 4.12 --database 2.07 --record "$record" --dump "$dump" "$@"
}

# SIGTERM to the simulator SIM_PID names, and its end (the simulator writes its
# record, summary and flash dump as it ends).
sim_stop() { _sim_lib_stop SIM_PID; }

# A virtual X server of this run's own, whatever this machine has: Xvfb writes its
# display number into FILE once it takes connections; then DISPLAY names it.
# XVFB_PID is its process.
display_start() { # FILE [SCREEN, default 800x600x24]
    local file=$1 screen=${2:-800x600x24} limit=${DISPLAY_READY_SECONDS:-5} fd i
    rm -f "$file"
    exec {fd}>"$file"
    Xvfb -displayfd "$fd" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    exec {fd}>&-
    for ((i = 0; i < limit * 10; i++)); do
        if [ -s "$file" ]; then
            DISPLAY=:$(head -n 1 "$file")
            export DISPLAY
            return 0
        fi
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    display_stop
    _sim_lib_failed "Xvfb did not give a display within $limit s"
    return 1
}

# SIGTERM to the X server XVFB_PID names, and its end.
display_stop() { _sim_lib_stop XVFB_PID; }

_sim_lib_stop() { # the name of the variable that holds the process
    local pid=${!1:-}
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    printf -v "$1" '%s' ''
}

_sim_lib_failed() { # what happened [, the file with the program's output]
    if [ -n "${2:-}" ]; then
        echo "${0##*/}: $1; its output:" >&2
        tail -n 20 "$2" | sed 's/^/    /' >&2 || true
    else
        echo "${0##*/}: $1" >&2
    fi
}
