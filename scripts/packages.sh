# The Debian 12 packages the project builds and tests with (sourced by the scripts).
BUILD_PACKAGES=(build-essential cmake qt6-base-dev libgl-dev)
# The QEMU guest with a real UART: the emulator, Debian's kernel for the guest, a
# static busybox for its initramfs and cpio to pack it.
GUEST_PACKAGES=(build-essential cmake qemu-system-x86 linux-image-amd64 busybox-static cpio)
# The Raspberry Pi builds: cross compilers, GoogleTest's sources to build for the
# target, and qemu-user to run the target's programs here.
PI_PACKAGES=(build-essential cmake googletest g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static)
TEST_PACKAGES=("${BUILD_PACKAGES[@]}" libgtest-dev googletest xvfb xauth
               clang libclang-rt-14-dev mingw-w64 wine64 procps
               "${GUEST_PACKAGES[@]}" "${PI_PACKAGES[@]}")
