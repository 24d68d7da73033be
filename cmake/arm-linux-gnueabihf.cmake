# 32-bit Raspberry Pi OS (armhf: ARMv7 with hardware floating point).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUORVEL_CROSS_TRIPLE arm-linux-gnueabihf)
set(QUORVEL_CROSS_DEB_ARCH armhf)
set(QUORVEL_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
