# The Debian 12 packages the project builds, runs and tests with (sourced by the
# scripts). This is the one place that names them.
#
# The Linux window is laid out for a narrow sans of 11 pixels: Liberation Sans is the
# font it is drawn with, so it is part of the build (and the package's dependency).
FONT_PACKAGES=(fonts-liberation2)
# The command-line tool writes (and its tests read) JSON with nlohmann/json: headers
# only, so the host's copy serves the cross builds too.
JSON_PACKAGES=(nlohmann-json3-dev)
# The default preset builds the tests too: GoogleTest.
BUILD_PACKAGES=(build-essential cmake qt6-base-dev libgl-dev libgtest-dev "${FONT_PACKAGES[@]}" "${JSON_PACKAGES[@]}")
# What the installed .deb needs beyond the libraries its programs link (those the
# package build finds itself, with dpkg-shlibdeps): the window's font, and Qt's
# platform plugins (X11, Wayland, offscreen), which are loaded, not linked.
RUNTIME_PACKAGES=("${FONT_PACKAGES[@]}" qt6-qpa-plugins)
# The window on a machine without a display runs under a virtual X server;
# xwininfo finds a window there by its caption.
DISPLAY_PACKAGES=(xvfb xauth x11-utils)
# Screenshots of the windows: grab a window as a PNG.
SCREENSHOT_PACKAGES=("${DISPLAY_PACKAGES[@]}" imagemagick)
# The Debian package: dependencies computed from the binaries, and its checks.
PACKAGING_PACKAGES=(dpkg-dev file lintian)
# The Windows programs, cross-built (with the Windows tests, built from the
# GoogleTest sources).
RELEASE_PACKAGES=(cmake mingw-w64 googletest "${JSON_PACKAGES[@]}")
# ... and run under Wine: "wine" brings wine and wineboot, "fonts-wine" the
# "MS Sans Serif" the Windows window is laid out for, and fontconfig lets Wine find
# the machine's fonts for everything else (Liberation Sans for the scalable face the
# window takes at other DPIs).
WINDOWS_PACKAGES=("${RELEASE_PACKAGES[@]}" wine wine64 fonts-wine fontconfig "${FONT_PACKAGES[@]}")
# The QEMU guest with a real UART: the emulator, Debian's kernel for the guest, a
# static busybox for its initramfs and cpio to pack it.
# The arm64 guest (the Raspberry Pi's PL011 UART) adds QEMU's ARM machines, the arm64
# cross compiler for its static quorvel-cli and depmod for the modules of its kernel;
# that kernel and its busybox are the arm64 packages of GUEST_ARM64_DEBS, fetched
# (apt-get download, with arm64 added to dpkg) and unpacked, never installed.
GUEST_PACKAGES=(build-essential cmake "${JSON_PACKAGES[@]}" qemu-system-x86 linux-image-amd64 busybox-static cpio
                qemu-system-arm g++-aarch64-linux-gnu kmod)
GUEST_ARM64_DEBS=(linux-image-arm64 busybox-static)
# The Raspberry Pi builds: cross compilers, GoogleTest's sources to build for the
# target, qemu-user to run the target's programs here, and the target's Qt for the
# window from Debian's multiarch packages (name:arch; ensure-packages.sh adds the
# architectures first). moc and Qt's other build tools are the host's (qt6-base-dev
# brings qt6-base-dev-tools).
PI_QT_PACKAGES=(qt6-base-dev:arm64 libgl-dev:arm64 qt6-base-dev:armhf libgl-dev:armhf)
PI_PACKAGES=(build-essential cmake "${JSON_PACKAGES[@]}" googletest g++-aarch64-linux-gnu g++-arm-linux-gnueabihf
             qemu-user-static qt6-base-dev "${PI_QT_PACKAGES[@]}")
# The command-line tool for the oldest Pis (ARMv6: Pi 1, Zero, Zero W), built with
# Debian's armel cross compiler and linked statically, run under qemu-user as an
# ARM1176; readelf (binutils) reads its build attributes.
ARMV6_PACKAGES=(build-essential cmake "${JSON_PACKAGES[@]}" g++-arm-linux-gnueabi qemu-user-static binutils)
# The arm64 package installed into an arm64 Debian 12 made here and run under
# qemu-user: mmdebstrap makes the root, the window opens on a virtual X server.
PI_ROOT_PACKAGES=(mmdebstrap qemu-user-static "${DISPLAY_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}")
# The web page: Debian's emscripten (em++ and its tools, which run on node; they
# need NODE_PATH=/usr/share/nodejs, which the web preset sets), node for the page's
# tests, chromium for its screenshot, python3 to serve it on 127.0.0.1, zip for the
# release zip.
WEB_PACKAGES=(cmake emscripten nodejs chromium python3 zip)
# The web page end to end: the web build, and a QEMU guest like the one above that
# runs the host's own chromium and node (the host's root shared read-only over 9p),
# which drive the page over Chromium's DevTools pipe with node alone; the guest brings
# its loopback up with iproute2's ip.
WEB_GUEST_PACKAGES=("${WEB_PACKAGES[@]}" build-essential "${JSON_PACKAGES[@]}" qemu-system-x86 linux-image-amd64
                    busybox-static cpio iproute2)
# The C++ layout (.clang-format), checked by scripts/check-format.sh over the files git
# tracks.
FORMAT_PACKAGES=(clang-format git)
TEST_PACKAGES=("${FORMAT_PACKAGES[@]}" "${BUILD_PACKAGES[@]}" "${SCREENSHOT_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
               "${WINDOWS_PACKAGES[@]}" libgtest-dev clang libclang-rt-14-dev procps
               "${GUEST_PACKAGES[@]}" "${PI_PACKAGES[@]}" "${ARMV6_PACKAGES[@]}" "${PI_ROOT_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
               "${WEB_GUEST_PACKAGES[@]}")
