#!/usr/bin/env bash
# One boot of the browser's test guest, run by its /init in the host's root as the
# guest sees it (read-only under a tmpfs: whatever this writes stays in the guest).
# /out is the host's folder for this boot: config.json from the host, and what the
# boot leaves for it (checks.txt, figures.txt, screenshots, the browser's console).
set -u
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export HOME=/tmp PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
# The page is served on 127.0.0.1: the loopback device up, with the host's ip, or
# busybox's where the host has none.
if command -v ip >/dev/null; then ip link set lo up; else busybox ip link set lo up; fi
# Chromium's managed policy, in the guest only: the test page's origin may use every
# serial port without the chooser, through getPorts() (the DevTools protocol cannot
# answer the chooser).
port=$(sed -n 's/.*"httpPort": *\([0-9]*\).*/\1/p' /out/config.json)
mkdir -p /etc/chromium/policies/managed
cat >/etc/chromium/policies/managed/quorvel-web-guest.json <<JSON
{ "SerialAllowAllPortsForUrls": ["http://127.0.0.1:$port"] }
JSON
# What the guest has, for the host's log: its UARTs as the kernel sees them.
cat /proc/tty/driver/serial
node "$HERE/drive.mjs" /out/config.json
