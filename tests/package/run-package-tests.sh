#!/usr/bin/env bash
# Builds the Debian packages, two per architecture: quorvel-cli (the tool, no Qt) and
# quorvel-loader (the window); amd64 from the Linux build (build/, the "default"
# preset), arm64 and armhf from the Raspberry Pi cross builds (build-arm64/,
# build-armhf/), each for its own architecture with the target's libraries in its
# Depends (tests/package/make-deb.sh), and checks each with lintian. Then it installs
# the amd64 ones into a brand-new Debian 12 made by ../shared/tools/fresh-debian:
#   - quorvel-cli alone first, listing every package apt-get pulled in with it: none
#     may be Qt's; there `quorvel-cli --version` runs, and the installed tool asks the
#     simulated hand control for its versions;
#   - then quorvel-loader: its files are in place, a .QVF file (in any case) is of the
#     firmware type and opens in the window (xdg-mime), and the window, started with
#     an image's path, stays open offscreen.
#
#   tests/package/run-package-tests.sh
#
# The install step needs root and the fresh-debian tool, and cannot run inside a
# machine fresh-debian made itself (no nested one); then it says why it is skipped.
# The simulator is not part of the packages: the one from build/ is copied in.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
BUILD=build
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" "${PI_PACKAGES[@]}"
source tests/package/make-deb.sh

for preset in arm64 armhf default; do
    echo "-- Building the package of the $preset preset"
    make_deb "$preset"
done
cmake --build --preset default -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target quorvel-hcsim quorvel-mkimage >/dev/null

# ---- Installing it on a new machine ------------------------------------------------
fresh=$ROOT/../shared/tools/fresh-debian
skip() { echo "SKIPPED: installing the package into a fresh Debian: $*"; exit 0; }
if [ -d /build/shared ] && [ "$ROOT" = /build/main ]; then
    skip "this is a machine fresh-debian made (/build/main), and one cannot be made inside another"
fi
[ "$(id -u)" = 0 ] || skip "fresh-debian needs root"
[ -x "$fresh" ] || skip "no $fresh"

# Inside: the packages and the simulator (with the scripts' way of starting it),
# nothing else; apt-get brings what the packages declare. xdg-utils, gio and
# desktop-file-utils are the desktop's own tools, there only to ask what a desktop
# would make of a .QVF file.
inside='set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
dpkg-query -W -f="\${Package}\n" | sort >/tmp/before
apt-get install -y -qq --no-install-recommends /build/in/quorvel-cli_*.deb >/dev/null
dpkg-query -W -f="\${Package}\n" | sort >/tmp/after
echo "installed: $(dpkg-query -W -f="\${Package} \${Version}" quorvel-cli)"
pulled=$(comm -13 /tmp/before /tmp/after | grep -vx quorvel-cli | paste -sd " " || true)
echo "apt-get pulled in with it: ${pulled:-nothing (what it depends on was there already: $(dpkg-deb -f /build/in/quorvel-cli_*.deb Depends))}"
if comm -13 /tmp/before /tmp/after | grep -Ei "qt"; then
    echo "FAILED: installing quorvel-cli pulled in the packages above"; exit 1
fi
for f in /usr/bin/quorvel-cli /usr/share/man/man1/quorvel-cli.1.gz /usr/share/doc/quorvel-cli/README.md \
         /usr/share/doc/quorvel-cli/cli-json.md /usr/share/doc/quorvel-cli/copyright /usr/share/doc/quorvel-cli/changelog.gz; do
    [ -f "$f" ] || { echo "FAILED: quorvel-cli installed no $f"; exit 1; }
done
[ ! -e /usr/bin/quorvel-loader ] || { echo "FAILED: quorvel-cli brought the window"; exit 1; }
echo "\$ quorvel-cli --version"
quorvel-cli --version
export XDG_RUNTIME_DIR=/run/user/0
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
source /build/in/sim.sh
sim_start /tmp/hcsim.log /build/in/quorvel-hcsim --hardware 3.02 --firmware 4.12 --database 2.07
echo "\$ quorvel-cli version --port COM255"
quorvel-cli version --port COM255 | tee /tmp/version.out
grep -qx "Hardware:3.02   Firmware:4.12   Database:2.07" /tmp/version.out
sim_stop

apt-get install -y -qq --no-install-recommends /build/in/quorvel-loader_*.deb >/dev/null
echo "installed: $(dpkg-query -W -f="\${Package} \${Version}" quorvel-loader)"
for f in /usr/bin/quorvel-loader /usr/share/applications/com.quorvel.Loader.desktop \
         /usr/share/metainfo/com.quorvel.Loader.metainfo.xml /usr/share/man/man1/quorvel-loader.1.gz \
         /usr/share/mime/packages/com.quorvel.Loader.xml /usr/share/doc/quorvel-loader/README.md \
         /usr/share/icons/hicolor/48x48/apps/quorvel-loader.png /usr/share/icons/hicolor/scalable/apps/quorvel-loader.svg; do
    [ -f "$f" ] || { echo "FAILED: quorvel-loader installed no $f"; exit 1; }
done
apt-get install -y -qq --no-install-recommends xdg-utils libglib2.0-bin desktop-file-utils >/dev/null
mkdir -p "/tmp/Sternwarte Süd"
cp /build/in/image.QVF "/tmp/Sternwarte Süd/HC 4.13.QVF"
cp /build/in/image.QVF /tmp/lower.qvf
export XDG_CURRENT_DESKTOP=GNOME
for f in "/tmp/Sternwarte Süd/HC 4.13.QVF" /tmp/lower.qvf; do
    echo "\$ xdg-mime query filetype \"$f\""
    type=$(xdg-mime query filetype "$f")
    echo "$type"
    [ "$type" = application/x-quorvel-firmware ] || { echo "FAILED: $f is not of the firmware type"; exit 1; }
done
echo "\$ xdg-mime query default application/x-quorvel-firmware"
opener=$(xdg-mime query default application/x-quorvel-firmware)
echo "$opener"
[ "$opener" = com.quorvel.Loader.desktop ] || { echo "FAILED: no firmware image opens in the window"; exit 1; }
echo "\$ QT_QPA_PLATFORM=offscreen quorvel-loader \"/tmp/Sternwarte Süd/HC 4.13.QVF\" (for 5 s)"
status=0
QT_QPA_PLATFORM=offscreen timeout 5 quorvel-loader "/tmp/Sternwarte Süd/HC 4.13.QVF" || status=$?
[ $status = 124 ] || { echo "FAILED: the window ended by itself (exit $status) instead of staying open"; exit 1; }
echo "the installed window stayed open until it was stopped"
echo "package test passed"'
echo "-- Installing ${DEB_CLI##*/}, then ${DEB_LOADER##*/}, into a fresh Debian 12"
build/tools/mkimage/quorvel-mkimage --hardware 3 --database 2.08 --seed 9 "$BUILD/package/image.QVF" >/dev/null
"$fresh" --repo "$ROOT" --with "$DEB_CLI" --with "$DEB_LOADER" --with "$BUILD/package/image.QVF" \
    --with "$BUILD/tools/hcsim/quorvel-hcsim" --with "$ROOT/scripts/lib/sim.sh" bash -c "$inside"
