#!/usr/bin/env bash
# Builds the loader and opens its window with a simulated hand control attached, so
# that a newcomer can watch a whole update: Browse, pick the demo image, Update.
#
#   scripts/run-loader.sh [--check]
#
# --check proves the same set-up on a machine without a screen and ends by itself:
# the window opens under a virtual X server, quorvel-cli programs the demo image into
# the simulator the window would use (the simulator keeps a real HC's pace, so this
# takes about a minute and a half), and the window is seen still open 3 s later.
#
# The demo keeps its own state folder (build-demo/demo/state): the records of
# unfinished updates of the simulated HC never reach the user's own, where one left
# by an interrupted demo would make the next real update rewrite the database.
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
case ${1:-} in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
# The demo's simulator publishes itself where the loader's COM255 looks. A simulator that
# someone else started there (a test run, another demo) is left alone: the script
# says what holds it and stops, rather than taking its link over.
if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${XDG_RUNTIME_DIR:0:1}" = / ]; then
  com255=$XDG_RUNTIME_DIR/quorvel-hc
else
  com255=/tmp/quorvel-hc-$(id -un)
fi
if [ -L "$com255" ] && [ -e "$com255" ]; then
  target=$(readlink -f "$com255")
  holders=
  for fd in /proc/[0-9]*/fd/*; do
    if [ "$(readlink "$fd" 2>/dev/null)" = "$target" ]; then
      pid=${fd#/proc/}
      pid=${pid%%/*}
      holders+=" $(cat "/proc/$pid/comm" 2>/dev/null) (pid $pid)"
    fi
  done
  echo "COM255 ($com255 -> $target) is in use by${holders:- a program this user cannot see}." >&2
  echo "Stop it (or use that simulator with quorvel-cli -p COM255), then run $0 again." >&2
  exit 1
fi
source scripts/packages.sh
source scripts/lib/sim.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}"

# A build folder of its own: the tests' folder keeps its settings. It holds all that
# `cmake --install build-demo` installs (the programs and the compressed manual pages).
out=build-demo
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target quorvel-loader quorvel-cli quorvel-hcsim quorvel-mkimage \
  quorvel-compressed-docs >/dev/null

demo=$out/demo
mkdir -p "$demo"
# An absolute path: the loader ignores a relative XDG_STATE_HOME and would fall back
# to ~/.local/state. XDG_RUNTIME_DIR stays the user's: COM255 is found through it,
# and so is the desktop's display socket.
export XDG_STATE_HOME="$PWD/$demo/state"
image="$PWD/$demo/Demo-HW3.QVF"
"$out"/tools/mkimage/quorvel-mkimage --hardware 3 --database 2.08 --program pattern --db half "$image" >/dev/null

# The simulator (started below) answers at 115200 and takes its time as a real HC
# does: line pace, erase and programming times.
trap 'kill ${SIM_PID:-} ${XVFB_PID:-} ${window:-} 2>/dev/null || true; wait 2>/dev/null || true' EXIT
sim_start "$demo/hcsim.log" "$out"/tools/hcsim/quorvel-hcsim --hardware 3.02 --firmware 4.12 --database 2.07 \
  --baud 115200 --line-rate --erase-ms 150 --chunk-ms 2 --latency-ms 1

if [ $check = 1 ]; then
  display_start "$demo/display"
  "$out"/qt/quorvel-loader >"$demo/window.log" 2>&1 &
  window=$!
  shown=0
  for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Quorvel Firmware Loader"' && { shown=1; break; }
    sleep 0.1
  done
  [ $shown = 1 ] || { cat "$demo/window.log"; echo "FAILED: the window did not open" >&2; exit 1; }
  echo "The window is open on the virtual display $DISPLAY."
  "$out"/cli/quorvel-cli update "$image" --port COM255 >"$demo/update.out" 2>"$demo/update.err" ||
    { cat "$demo/update.err"; echo "FAILED: the demo update through quorvel-cli failed" >&2; exit 1; }
  echo "quorvel-cli update $image --port COM255: $(tail -n 1 "$demo/update.out")"
  # The update made (and, finished, removed) its record in the demo's folder, which
  # it creates: its folder there shows that the record went nowhere else.
  [ -d "$XDG_STATE_HOME/quorvel" ] || { echo "FAILED: the demo's update kept no record in $XDG_STATE_HOME" >&2; exit 1; }
  sleep 3
  kill -0 $window 2>/dev/null || { cat "$demo/window.log"; echo "FAILED: the window closed by itself" >&2; exit 1; }
  echo "The window stayed open; closing it. The demo set-up works."
  exit 0
fi

cat <<TEXT
A simulated hand control is attached (it answers on COM255: leave "Auto-detect COM Port" on).
The demo firmware image is:
  $image
Click Browse (it opens in that folder), pick it, then Update; "HC. Version" then
shows the image's database, 2.08. Close the window to stop the simulator.
TEXT
# The window's file dialog starts in the current folder: the demo image's.
loader="$PWD/$out/qt/quorvel-loader"
cd "$demo"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$loader"
else
  echo "(No display found: the window runs under a virtual X server, invisible here.)"
  xvfb-run -a -s "-screen 0 800x600x24" "$loader"
fi
