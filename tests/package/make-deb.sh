#!/usr/bin/env bash
# Builds the two Debian packages of one preset (default: amd64 in build/; arm64,
# armhf: the Raspberry Pi cross builds in build-<preset>/): quorvel-cli (the tool) and
# quorvel-loader (the window). Prints each one's path, Architecture, Depends and
# lintian's verdict. Fails on any lintian error or warning, and when the tool's
# package depends on anything of Qt: a Pi without a screen installs it alone.
#
#   tests/package/make-deb.sh PRESET      (sourced by the package scripts: make_deb)
#
# Installs the Debian packages the build and the checks need (scripts/packages.sh)
# when run as root; otherwise it prints the apt-get line and fails.

make_deb() { # preset; sets DEB_CLI and DEB_LOADER to the packages' paths
    local preset=$1 build root needed
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    # shellcheck source=../../scripts/packages.sh
    source "$root/scripts/packages.sh"
    needed=("${BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}")
    case $preset in
        default) build=$root/build ;;
        arm64 | armhf) build=$root/build-$preset needed+=("${PI_PACKAGES[@]}") ;;
        *) echo "make-deb: unknown preset $preset (default, arm64, armhf)" >&2; return 2 ;;
    esac
    bash "$root/scripts/ensure-packages.sh" "${needed[@]}" || return 1
    (cd "$root" && cmake --preset "$preset" >/dev/null &&
        cmake --build "$build" -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" \
            --target quorvel-loader quorvel-cli quorvel-compressed-docs >/dev/null) ||
        return 1
    rm -rf "$build/package"
    (cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log" >&2; return 1; }
    local package debs deb
    for package in quorvel-cli quorvel-loader; do
        debs=("$build"/package/"$package"_*.deb)
        [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "FAILED: no single $package .deb in $build/package" >&2; return 1; }
        deb=${debs[0]}
        echo "$deb"
        dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
        echo "-- lintian ${deb##*/}"
        lintian --fail-on error,warning "$deb" || return 1
        echo "lintian: no errors, no warnings"
        case $package in
            quorvel-cli) DEB_CLI=$deb ;;
            quorvel-loader) DEB_LOADER=$deb ;;
        esac
    done
    # The tool's package holds the tool and nothing of the window's.
    if dpkg-deb --field "$DEB_CLI" Depends | grep -Eiq '(^|[ ,])(lib)?qt'; then
        echo "FAILED: ${DEB_CLI##*/} depends on Qt: $(dpkg-deb --field "$DEB_CLI" Depends)" >&2
        return 1
    fi
    if dpkg-deb --contents "$DEB_CLI" | grep -Eq '/(quorvel-loader|applications|icons|mime)/?'; then
        echo "FAILED: ${DEB_CLI##*/} holds some of the window's files" >&2
        return 1
    fi
    echo "${DEB_CLI##*/}: no Qt in its Depends, none of the window's files"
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
