# Cross-building the Linux programs for a Raspberry Pi with Debian's cross compilers.
# Included by the toolchain file of one target, which sets QUORVEL_CROSS_TRIPLE
# (the compiler prefix, also the name of its sysroot under /usr and of the target's
# multiarch library folders), QUORVEL_CROSS_DEB_ARCH (the target's Debian
# architecture) and QUORVEL_CROSS_QEMU (the qemu-user program that runs that
# target's code here).
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_C_COMPILER NAMES ${QUORVEL_CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QUORVEL_CROSS_TRIPLE}-g++ REQUIRED)

# The target's libraries come from two places: the cross compiler's own sysroot, and
# Debian's multiarch packages of the target (qt6-base-dev:arm64 and the like), which
# live in this machine's / under /usr/lib/<triple> and /usr/include/<triple>. The
# library architecture makes CMake look in those folders and not in the host's.
set(QUORVEL_CROSS_SYSROOT /usr/${QUORVEL_CROSS_TRIPLE})
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${QUORVEL_CROSS_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run here under qemu-user, which finds the target's dynamic
# loader and libraries under QEMU_LD_PREFIX: / here, where the multiarch packages put
# the target's loader (/lib/ld-linux-*) and its libraries, Qt's among them. ctest and test
# discovery start the test programs through this; the tests start the simulator and
# the command-line tool through it too (QUORVEL_CHILD_LAUNCHER), since a qemu-user
# process cannot exec a foreign binary without binfmt_misc, which a CI container lacks.
find_program(QUORVEL_CROSS_QEMU_PATH NAMES ${QUORVEL_CROSS_QEMU})
if(QUORVEL_CROSS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env QEMU_LD_PREFIX=/ ${QUORVEL_CROSS_QEMU_PATH})
  set(QUORVEL_CHILD_LAUNCHER ${QUORVEL_CROSS_QEMU_PATH})
endif()
