#!/usr/bin/env bash
# Builds the Debian package of one preset (default: amd64 in build/; arm64, armhf:
# the Raspberry Pi cross builds in build-<preset>/) and prints its path, its
# Architecture and Depends, and lintian's verdict. Fails on any lintian error or warning.
#
#   tests/package/make-deb.sh PRESET      (sourced by the package scripts: make_deb)

make_deb() { # preset; sets DEB to the package's path
    local preset=$1 build root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    case $preset in
        default) build=$root/build ;;
        arm64 | armhf) build=$root/build-$preset ;;
        *) echo "make-deb: unknown preset $preset (default, arm64, armhf)" >&2; return 2 ;;
    esac
    (cd "$root" && cmake --preset "$preset" >/dev/null &&
        cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target quorvel-loader quorvel-cli >/dev/null) ||
        return 1
    rm -rf "$build/package"
    (cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; return 1; }
    local debs=("$build"/package/quorvel-loader_*.deb)
    [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "FAILED: no single .deb in $build/package" >&2; return 1; }
    DEB=${debs[0]}
    echo "$DEB"
    dpkg-deb --field "$DEB" Package Version Architecture Depends
    echo "-- lintian ${DEB##*/}"
    lintian --fail-on error,warning "$DEB" || return 1
    echo "lintian: no errors, no warnings"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    preset=${1:?usage: make-deb.sh PRESET}
    # Run by itself, it installs what its build and checks need (as root; otherwise
    # it prints the line): the presets configure the tests too, hence GoogleTest.
    root=$(cd "$(dirname "$0")/../.." && pwd)
    source "$root/scripts/packages.sh"
    case $preset in
        arm64 | armhf) needed=("${PI_PACKAGES[@]}") ;;
        *) needed=("${BUILD_PACKAGES[@]}" libgtest-dev) ;;
    esac
    bash "$root/scripts/ensure-packages.sh" "${needed[@]}" "${PACKAGING_PACKAGES[@]}"
    make_deb "$preset"
fi
