#!/usr/bin/env bash
# Builds everything and runs every test: the format check, the Linux build, the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, a bounded
# fuzzing run, the Windows build under Wine, quorvel-cli on a real kernel UART in a QEMU guest, the
# web page in Chromium on the same UART in a QEMU guest, the
# Raspberry Pi builds (arm64, armhf, with the window) and the ARMv6 tool under
# qemu-user, the Debian packages for amd64, arm64 and armhf (lintian; the amd64 ones
# installed on a fresh Debian where that can be done, the arm64 ones in an arm64
# Debian root under qemu-user), the web page (under node and headless Chromium),
# and last the release folder made from what those built
# (dist/quorvel-loader-VERSION/, its SHA256SUMS checked).
# Every suite is part of the run: a suite that is missing fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/ensure-packages.sh "${TEST_PACKAGES[@]}"
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== The C++ files as .clang-format lays them out"
bash scripts/check-format.sh

echo "== Linux build and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"
ctest --preset default -j"$jobs"

echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"

echo "== Fuzzing the protocol procedures"
bash scripts/run-fuzz.sh

echo "== Windows build under Wine"
bash tests/wine/run-wine-tests.sh

echo "== quorvel-cli in QEMU guests, on the kernel's 8250 UART, USB adapters and the Pi's PL011"
bash tests/guest/run-guest-tests.sh

echo "== The web page in headless Chromium, in a QEMU guest on its 8250 UART"
bash tests/web-guest/run-web-guest-tests.sh

echo "== Raspberry Pi builds (arm64, armhf) under qemu-user"
bash tests/pi/run-pi-tests.sh

echo "== The ARMv6 command-line tool (Pi 1, Zero) under qemu-user as an ARM1176"
bash tests/pi/run-armv6-tests.sh

echo "== The Debian packages (amd64, arm64, armhf)"
bash tests/package/run-package-tests.sh

echo "== The arm64 package in an arm64 Debian 12 root, under qemu-user"
bash tests/package/run-arm64-root-tests.sh

echo "== The web page"
bash tests/web/run-web-tests.sh

# The builds above are reused: only the packages and the zips are made again. The
# tree of a fresh clone is clean; a developer's own may hold changes, and the folder
# then says so.
echo "== The release folder"
bash scripts/make-release.sh --allow-dirty
