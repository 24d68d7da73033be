#!/usr/bin/env bash
# Builds the web page and serves it on http://127.0.0.1:PORT (8000, or the first
# argument) for a local try: open that address in Chrome, Edge, Opera or Chromium.
# 127.0.0.1 is a secure context, where the browser offers Web Serial without https.
# Stop it with Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${WEB_PACKAGES[@]}"
port=${1:-8000}
export NODE_PATH=/usr/share/nodejs
cmake --preset web >/dev/null
cmake --build --preset web
echo "The loader's page: http://127.0.0.1:$port/"
exec python3 -m http.server --bind 127.0.0.1 --directory build-web/page "$port"
