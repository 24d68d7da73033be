#!/usr/bin/env bash
# Takes the README's pictures of both windows on this machine, with the fonts the
# project's scripts install: docs/screenshot-linux.png (the Qt window as it opens)
# and docs/screenshot-windows.png (QuorvelLoader.exe under Wine, after a file was
# chosen and the hand control's versions were read; docs/screenshot-windows-192.png
# the same at 192 dpi, a screen at 200 % scale). Both run under a virtual X
# server, so no screen is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/lib/sim.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${SCREENSHOT_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"

# The demo's build folder (run-loader.sh): the window, the simulator, the images.
out=build-demo
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target quorvel-loader quorvel-hcsim quorvel-mkimage >/dev/null
mkdir -p "$out/screenshots" docs

echo "== The Linux window"
trap 'kill ${window:-} ${XVFB_PID:-} 2>/dev/null || true; wait 2>/dev/null || true' EXIT
display_start "$out/screenshots/display"
"$out"/qt/quorvel-loader >"$out/screenshots/window.log" 2>&1 &
window=$!
# The window with the loader's caption that is on the screen (Qt also names a
# hidden leader window so).
shown_window() {
  local candidate
  for candidate in $(xwininfo -root -tree 2>/dev/null | grep '"Quorvel Firmware Loader"' | awk '{print $1}'); do
    xwininfo -id "$candidate" 2>/dev/null | grep -q 'Map State: IsViewable' && { echo "$candidate"; return 0; }
  done
  return 0
}
id=
for _ in $(seq 100); do
  id=$(shown_window)
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { cat "$out/screenshots/window.log"; echo "FAILED: the window did not open" >&2; exit 1; }
sleep 1 # its first paint
import -window "$id" docs/screenshot-linux.png
kill $window
wait $window 2>/dev/null || true
window=
echo "docs/screenshot-linux.png"

echo "== The Windows window under Wine"
QUORVEL_LINUX_BUILD=$PWD/$out bash tests/wine/run-wine-tests.sh --screenshot "$PWD/docs/screenshot-windows.png" \
  --screenshot-192 "$PWD/docs/screenshot-windows-192.png"
echo "docs/screenshot-windows.png docs/screenshot-windows-192.png"
