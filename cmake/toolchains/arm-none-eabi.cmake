# SPDX-License-Identifier: MIT
#
# Bare-metal ARM Cortex-M with arm-none-eabi-gcc and newlib (Debian packages
# gcc-arm-none-eabi and libnewlib-arm-none-eabi). The root project builds the
# library alone for such a target, at -Os unless a build type is given;
# NIBPAK_ARM_CPU names the core (cortex-m0 by default, or cortex-m3,
# cortex-m4, ...):
#
#   cmake -S . -B build/mcu-m0 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-none-eabi.cmake
#   cmake -S . -B build/mcu-m4 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-none-eabi.cmake \
#     -DNIBPAK_ARM_CPU=cortex-m4
#
# tests/firmware/ links the library into an image for an emulated board.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# No program links without a startup file and a memory map: the compiler
# checks build a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(NIBPAK_ARM_CPU cortex-m0 CACHE STRING "Cortex-M core to build for (-mcpu)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIBPAK_ARM_CPU)
# Each function and object in a section of its own, so that a program linked
# with --gc-sections keeps only the calls that it makes.
set(CMAKE_C_FLAGS_INIT "-mcpu=${NIBPAK_ARM_CPU} -mthumb -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-mcpu=${NIBPAK_ARM_CPU} -mthumb -ffunction-sections -fdata-sections")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=${NIBPAK_ARM_CPU} -mthumb")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
