#!/usr/bin/env bash
# Makes the release folder: dist/quorvel-loader-VERSION/ with every file a release
# page offers, their SHA256SUMS and RELEASE-NOTES.md:
#   quorvel-cli_VERSION_ARCH.deb, quorvel-loader_VERSION_ARCH.deb   amd64, arm64, armhf
#   quorvel-cli-VERSION-linux-armv6              the static tool for a Pi 1, Zero, Zero W
#   QuorvelLoader-VERSION-windows-x64.zip        scripts/make-windows-release.sh
#   QuorvelLoader-VERSION-web.zip                scripts/make-web-release.sh, when it exists
#   SHA256SUMS                                   `sha256sum -c SHA256SUMS` checks them
#   RELEASE-NOTES.md                             CHANGELOG.md's section of VERSION
# VERSION is the project version (CMakeLists.txt). What is built already is built
# again only where a source changed (each build's own incremental make); the packages
# are made again and checked with lintian (tests/package/make-deb.sh).
#
#   scripts/make-release.sh [--allow-dirty]
#
# The files are made from the committed tree: with changes not committed (or files
# git does not know and does not ignore) it refuses, unless --allow-dirty; then the
# release notes say which commit, and that the tree had changes. Installs the Debian
# packages it needs first (scripts/packages.sh; as root, or it prints the apt-get line).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
allow_dirty=0
for argument in "$@"; do
    case $argument in
        --allow-dirty) allow_dirty=1 ;;
        *) echo "usage: scripts/make-release.sh [--allow-dirty]" >&2; exit 2 ;;
    esac
done
die() { echo "make-release: $*" >&2; exit 1; }
source scripts/packages.sh
source scripts/lib/version.sh
VERSION=$PROJECT_VERSION

commit=$(git rev-parse HEAD) || die "not a git checkout"
changes=$(git status --porcelain)
if [ -n "$changes" ]; then
    if [ "$allow_dirty" = 0 ]; then
        echo "$changes" | head -n 20 >&2
        die "the tree has changes that are not committed (above): commit them, or pass --allow-dirty for files that are not to be published"
    fi
    echo "== Release $VERSION from commit $commit WITH CHANGES NOT COMMITTED (--allow-dirty): not for publishing"
    made_from="commit $commit, with changes not committed"
else
    echo "== Release $VERSION from commit $commit"
    made_from="commit $commit"
fi
bash scripts/ensure-packages.sh "${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}" "${PI_PACKAGES[@]}" \
    "${ARMV6_PACKAGES[@]}" "${RELEASE_PACKAGES[@]}"

# The release notes first: a version without its section in the changelog is not released.
notes=$(awk -v version="$VERSION" '
    /^## / { if (taking) exit; taking = ($2 == version) ; if (taking) { print "# Quorvel Firmware Loader " version; next } }
    taking' CHANGELOG.md)
[ -n "$(echo "$notes" | sed 1d | tr -d '[:space:]')" ] || die "CHANGELOG.md has no section \"## $VERSION\" with its changes"

DIST=$ROOT/dist/quorvel-loader-$VERSION
rm -rf "$DIST"
mkdir -p "$DIST"

source tests/package/make-deb.sh
for preset in default arm64 armhf; do
    echo "== The Debian packages of the $preset preset"
    make_deb "$preset" || die "the $preset packages failed"
    cp "$DEB_CLI" "$DEB_LOADER" "$DIST/"
done

echo "== The ARMv6 command-line tool"
cmake --preset armv6 >/dev/null
cmake --build --preset armv6 --target quorvel-cli >/dev/null
arm-linux-gnueabi-strip -o "$DIST/quorvel-cli-$VERSION-linux-armv6" build-armv6/cli/quorvel-cli
readelf -A "$DIST/quorvel-cli-$VERSION-linux-armv6" | grep -E '^ *Tag_CPU_arch: v6' >/dev/null ||
    die "the ARMv6 tool is not built for ARMv6: $(readelf -A "$DIST/quorvel-cli-$VERSION-linux-armv6" | grep Tag_CPU_arch)"

echo "== The Windows zip"
bash scripts/make-windows-release.sh >/dev/null || die "scripts/make-windows-release.sh failed"
cp "build-windows/release/QuorvelLoader-$VERSION-windows-x64.zip" "$DIST/"

if [ -f scripts/make-web-release.sh ]; then
    echo "== The web page's zip"
    bash scripts/make-web-release.sh || die "scripts/make-web-release.sh failed"
    web=build-web/release/QuorvelLoader-$VERSION-web.zip
    [ -f "$web" ] || die "scripts/make-web-release.sh left no $web"
    cp "$web" "$DIST/"
fi

{
    echo "$notes"
    echo
    echo "Built from $made_from. Check a download with \`sha256sum -c SHA256SUMS\` (Windows"
    echo "PowerShell: \`Get-FileHash -Algorithm SHA256 FILE\`, compared with its line in SHA256SUMS)."
} >"$DIST/RELEASE-NOTES.md"

cd "$DIST"
find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort | xargs sha256sum >SHA256SUMS
echo "== $DIST"
sha256sum -c SHA256SUMS
LC_ALL=C ls -l --time-style=+ | awk 'NR > 1 { printf "%10d  %s\n", $5, $NF }'
