#!/usr/bin/env bash
# Builds the Debian packages: amd64 from the Linux build (build/, the "default"
# preset), arm64 and armhf from the Raspberry Pi cross builds (build-arm64/,
# build-armhf/), each for its own architecture with the target's libraries in its
# Depends (tests/package/make-deb.sh), and checks each with lintian. Then it installs
# the amd64 one into a brand-new Debian 12 made by
# ../shared/tools/fresh-debian: there it runs `quorvel-cli --version`, asks the
# simulated hand control for its versions through the installed quorvel-cli, and
# starts the installed window offscreen.
#
#   tests/package/run-package-tests.sh
#
# The install step needs root and the fresh-debian tool, and cannot run inside a
# machine fresh-debian made itself (no nested one); then it says why it is skipped.
# The simulator is not part of the package: the one from build/ is copied in.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
BUILD=build
source scripts/packages.sh
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" libgtest-dev "${PACKAGING_PACKAGES[@]}" "${PI_PACKAGES[@]}"
source tests/package/make-deb.sh

for preset in arm64 armhf default; do
    echo "-- Building the package of the $preset preset"
    make_deb "$preset"
done
deb=$DEB
cmake --build --preset default -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target quorvel-hcsim >/dev/null

# ---- Installing it on a new machine ------------------------------------------------
fresh=$ROOT/../shared/tools/fresh-debian
skip() { echo "SKIPPED: installing the package into a fresh Debian: $*"; exit 0; }
if [ -d /build/shared ] && [ "$ROOT" = /build/main ]; then
    skip "this is a machine fresh-debian made (/build/main), and one cannot be made inside another"
fi
[ "$(id -u)" = 0 ] || skip "fresh-debian needs root"
[ -x "$fresh" ] || skip "no $fresh"

# Inside: the package and the simulator (with the scripts' way of starting it),
# nothing else; apt-get brings what the package declares.
inside='set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends /build/in/quorvel-loader_*.deb >/dev/null
echo "installed: $(dpkg-query -W -f="\${Package} \${Version}" quorvel-loader)"
for f in /usr/bin/quorvel-loader /usr/bin/quorvel-cli /usr/share/applications/com.quorvel.Loader.desktop \
         /usr/share/metainfo/com.quorvel.Loader.metainfo.xml /usr/share/man/man1/quorvel-cli.1.gz \
         /usr/share/icons/hicolor/48x48/apps/quorvel-loader.png /usr/share/icons/hicolor/scalable/apps/quorvel-loader.svg; do
    [ -f "$f" ] || { echo "FAILED: the package installed no $f"; exit 1; }
done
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
echo "\$ QT_QPA_PLATFORM=offscreen quorvel-loader (for 5 s)"
status=0
QT_QPA_PLATFORM=offscreen timeout 5 quorvel-loader || status=$?
[ $status = 124 ] || { echo "FAILED: the window ended by itself (exit $status) instead of staying open"; exit 1; }
echo "the installed window stayed open until it was stopped"
echo "package test passed"'
echo "-- Installing $deb into a fresh Debian 12"
"$fresh" --repo "$ROOT" --with "$deb" --with "$BUILD/tools/hcsim/quorvel-hcsim" --with "$ROOT/scripts/lib/sim.sh" \
    bash -c "$inside"
