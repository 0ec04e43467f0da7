# SPDX-License-Identifier: MIT
#
# Cross build for 32-bit ARM (armhf, little-endian), run under qemu-arm.
# Needs g++-arm-linux-gnueabihf and qemu-user; GoogleTest comes from its
# sources:
#
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake \
#     -DNIBPAK_GTEST_SOURCE_DIR=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR arm)
set(NIBPAK_CROSS_TRIPLE arm-linux-gnueabihf)
set(NIBPAK_QEMU_ARCH arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
