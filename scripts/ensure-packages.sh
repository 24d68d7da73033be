#!/usr/bin/env bash
# Installs the Debian packages given as arguments when some are missing.
# As root it runs apt-get itself; otherwise it prints the line to run and fails.
set -euo pipefail
missing=()
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Some packages are missing. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
# A package of another architecture (qt6-base-dev:arm64) needs that architecture
# added to dpkg before apt-get update fetches its lists.
added=$(dpkg --print-foreign-architectures)
for pkg in "${missing[@]}"; do
  arch=${pkg##*:}
  if [ "$arch" != "$pkg" ] && [ "$arch" != "$(dpkg --print-architecture)" ] && ! grep -qx "$arch" <<<"$added"; then
    echo "Adding the architecture $arch" >&2
    dpkg --add-architecture "$arch"
    added+=$'\n'$arch
  fi
done
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another apt-get may be running (a second script, the machine's own updates): wait
# for its lock rather than fail.
apt=(apt-get -o DPkg::Lock::Timeout=900)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
