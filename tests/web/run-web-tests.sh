#!/usr/bin/env bash
# The web page's tests: builds the web preset (emscripten) and runs its node tests:
# the browser's serial device against scripted ports, and the page's module whole
# (window logic, core, device, the browser's record) against the simulated hand
# control on a pseudo-terminal. The simulator and the image generator come from the
# guest preset's build (build-guest/: no Qt, no GoogleTest), built here, or from the
# Linux build QUORVEL_LINUX_BUILD names. Prints a PASS or FAIL
# line per case and "N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source scripts/packages.sh
bash scripts/ensure-packages.sh "${WEB_PACKAGES[@]}" build-essential "${JSON_PACKAGES[@]}"
LINUXBUILD=${QUORVEL_LINUX_BUILD:-$ROOT/build-guest}
export QUORVEL_SIM=$LINUXBUILD/tools/hcsim/quorvel-hcsim
export QUORVEL_MKIMAGE=$LINUXBUILD/tools/mkimage/quorvel-mkimage

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The guest preset's tools are brought up to date; a Linux build named is taken as it is.
if [ -z "${QUORVEL_LINUX_BUILD:-}" ]; then
    if ! { cmake --preset guest && cmake --build --preset guest --target quorvel-hcsim quorvel-mkimage; } \
        >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "FAIL the simulator and the image generator did not build" >&2
        exit 1
    fi
fi
for program in "$QUORVEL_SIM" "$QUORVEL_MKIMAGE"; do
    [ -x "$program" ] || { echo "FAIL $program is missing" >&2; exit 1; }
done
export NODE_PATH=/usr/share/nodejs
if ! { cmake --preset web && cmake --build --preset web; } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "FAIL the web build" >&2
    exit 1
fi
node tests/web/run-node-tests.js "$ROOT/build-web"
