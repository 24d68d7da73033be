#!/usr/bin/env bash
# Makes the web page's release: build-web/release/QuorvelLoader-VERSION-web.zip
# (index.html, page.js, style.css, quorvel-loader.js and quorvel-loader.wasm, at the
# zip's top, to serve as they are from any web server over https or from 127.0.0.1)
# and its SHA-256 checksum file beside it. VERSION is the project version.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${WEB_PACKAGES[@]}"
export NODE_PATH=/usr/share/nodejs

cmake --preset web >/dev/null
cmake --build --preset web --target quorvel-loader-web
version=$(sed -n 's/^project(QuorvelLoader VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "make-web-release: no project version in CMakeLists.txt" >&2; exit 1; }
name=QuorvelLoader-$version-web.zip
files=(index.html page.js style.css quorvel-loader.js quorvel-loader.wasm)
for file in "${files[@]}"; do
    [ -s "build-web/page/$file" ] || { echo "make-web-release: build-web/page/$file is missing" >&2; exit 1; }
done
mkdir -p build-web/release
rm -rf build-web/release/files "build-web/release/$name" "build-web/release/$name.sha256"
mkdir build-web/release/files
for file in "${files[@]}"; do cp "build-web/page/$file" build-web/release/files/; done
# The same bytes for the same files: no times or owners of this machine in the zip.
(cd build-web/release/files && TZ=UTC touch -d '2000-01-01 00:00' "${files[@]}" && zip -X -q -D "../$name" "${files[@]}")
rm -rf build-web/release/files
cd build-web/release
sha256sum "$name" >"$name.sha256"
sha256sum -c "$name.sha256"
unzip -l "$name"
ls -l "$PWD/$name" "$PWD/$name.sha256"
