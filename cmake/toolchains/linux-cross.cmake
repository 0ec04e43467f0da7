# SPDX-License-Identifier: MIT
#
# Shared part of the Linux cross toolchains (s390x-linux-gnu.cmake,
# arm-linux-gnueabihf.cmake): Debian's cross compilers for the target named
# by NIBPAK_CROSS_TRIPLE, static linking so that the programs and tests run
# under qemu-user without a sysroot, and that emulator for CTest, for test
# discovery and for the command-line tests, which start the programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${NIBPAK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${NIBPAK_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${NIBPAK_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(NIBPAK_QEMU_USER qemu-${NIBPAK_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${NIBPAK_QEMU_USER})
