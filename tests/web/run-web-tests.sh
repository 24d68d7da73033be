#!/usr/bin/env bash
# The web page's tests: builds the web preset (emscripten) and runs its node tests,
# the browser's serial device against scripted ports and the page's view against a
# small DOM. Prints a PASS or FAIL line per case and "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${WEB_PACKAGES[@]}"
export NODE_PATH=/usr/share/nodejs
log=$(mktemp)
cmake --preset web >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
rm -f "$log"
cmake --build --preset web >/dev/null || cmake --build --preset web
node tests/web/run-node-tests.js "$PWD/build-web"
