#!/usr/bin/env bash
# Builds the loader and opens its window with a simulated hand control attached, so
# that a newcomer can watch a whole update: Browse, pick the demo image, Update.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" xvfb xauth

# A build folder of its own: the tests' folder keeps its settings.
out=build-demo
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(nproc)" --target quorvel-loader quorvel-hcsim quorvel-mkimage >/dev/null

demo=$out/demo
mkdir -p "$demo"
image="$PWD/$demo/Demo-HW3.QVF"
"$out"/tools/mkimage/quorvel-mkimage --hardware 3 --database 2.08 --program pattern --db half "$image" >/dev/null

# The simulator publishes itself where the loader's COM255 looks, answers at 115200
# and takes its time as a real HC does: line pace, erase and programming times.
sim_log="$demo/hcsim.log"
"$out"/tools/hcsim/quorvel-hcsim --hardware 3.02 --firmware 4.12 --database 2.07 \
  --baud 115200 --line-rate --erase-ms 150 --chunk-ms 2 --latency-ms 1 >"$sim_log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^ready' "$sim_log" && break; sleep 0.05; done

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
