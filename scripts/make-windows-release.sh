#!/usr/bin/env bash
# Makes the Windows release: build-windows/release/QuorvelLoader-VERSION-windows-x64.zip
# (QuorvelLoader.exe, quorvel-cli.exe and README.txt on how to use them) and its
# SHA-256 checksum file beside it. Cross-built here with mingw-w64; VERSION is the
# project version.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${RELEASE_PACKAGES[@]}"

cmake --preset windows >/dev/null
cmake --build --preset windows --target QuorvelLoader quorvel-cli
rm -rf build-windows/release/*.zip build-windows/release/*.sha256
(cd build-windows && cpack -G ZIP) >build-windows/cpack.log 2>&1 || { cat build-windows/cpack.log >&2; exit 1; }
cd build-windows/release
sha256sum -c ./*.zip.sha256
unzip -l ./*.zip 2>/dev/null || true
ls -l "$PWD"/*.zip "$PWD"/*.zip.sha256
