# 64-bit Raspberry Pi OS (arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVEL_CROSS_TRIPLE aarch64-linux-gnu)
set(QUORVEL_CROSS_DEB_ARCH arm64)
set(QUORVEL_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
