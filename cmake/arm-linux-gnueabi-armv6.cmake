# The oldest Raspberry Pis: Pi 1, Zero and Zero W, an ARM1176 core (ARMv6 with VFPv2),
# on 32-bit Raspberry Pi OS. The armhf build does not run there: Debian's armhf is
# ARMv7 with Thumb-2 and VFPv3, and dies with "Illegal instruction". Debian's armel
# cross compiler targets ARMv5TE and soft floating point, a subset of the Pi 1's
# instructions; the command-line tool is built with it for ARMv6 in ARM state
# (-marm: no Thumb), with the Pi 1's VFPv2 used for floating point but passed in
# integer registers (softfp, the armel calling convention), and linked statically:
# it runs whatever the Pi's C library, armhf or armel.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUORVEL_CROSS_TRIPLE arm-linux-gnueabi)
set(QUORVEL_CROSS_DEB_ARCH armel)
set(QUORVEL_CROSS_QEMU qemu-arm-static)
set(CMAKE_C_FLAGS_INIT "-march=armv6kz -marm -mfpu=vfp -mfloat-abi=softfp")
set(CMAKE_CXX_FLAGS_INIT "-march=armv6kz -marm -mfpu=vfp -mfloat-abi=softfp")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
