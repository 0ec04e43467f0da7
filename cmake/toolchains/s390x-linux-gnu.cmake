# SPDX-License-Identifier: MIT
#
# Cross build for s390x (64-bit, big-endian), run under qemu-s390x. Needs
# g++-s390x-linux-gnu and qemu-user; GoogleTest comes from its sources:
#
#   cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake \
#     -DNIBPAK_GTEST_SOURCE_DIR=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(NIBPAK_CROSS_TRIPLE s390x-linux-gnu)
set(NIBPAK_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
