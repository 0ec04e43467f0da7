# SPDX-License-Identifier: MIT
#
# Bare-metal ARM Cortex-M with arm-none-eabi-gcc and newlib (Debian packages
# gcc-arm-none-eabi and libnewlib-arm-none-eabi). The root project builds the
# library alone for such a target, at -Os unless a build type is given. The
# core and its floating-point ABI are cache settings:
#
#   NIBPAK_ARM_CPU        the core (-mcpu): cortex-m0 (the default), cortex-m0plus,
#                         cortex-m3, cortex-m4, cortex-m7, cortex-m33, ...
#   NIBPAK_ARM_FLOAT_ABI  soft (the default), softfp or hard (-mfloat-abi); it
#                         must be the firmware's: a hard-float firmware does not
#                         link with a soft-float library
#   NIBPAK_ARM_FPU        the FPU (-mfpu) for softfp and hard, such as
#                         fpv4-sp-d16 (Cortex-M4F), fpv5-d16 (Cortex-M7);
#                         empty for the core's default
#
#   cmake -S . -B build/mcu-m0 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-none-eabi.cmake
#   cmake -S . -B build/mcu-m4f -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-none-eabi.cmake \
#     -DNIBPAK_ARM_CPU=cortex-m4 -DNIBPAK_ARM_FLOAT_ABI=hard -DNIBPAK_ARM_FPU=fpv4-sp-d16
#
# These flags are added to every compile and link of the project (and of a
# project that includes this one), after CMAKE_C_FLAGS and CMAKE_CXX_FLAGS:
# flags given there (-g, -Werror, -DNDEBUG, ...) add to them instead of
# replacing them. tests/firmware/ links the library into an image for an
# emulated board.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# No program links without a startup file and a memory map: the compiler
# checks build a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(NIBPAK_ARM_CPU cortex-m0 CACHE STRING "Cortex-M core to build for (-mcpu)")
set(NIBPAK_ARM_FLOAT_ABI soft CACHE STRING "Floating-point ABI (-mfloat-abi): soft, softfp or hard")
set_property(CACHE NIBPAK_ARM_FLOAT_ABI PROPERTY STRINGS soft softfp hard)
set(NIBPAK_ARM_FPU "" CACHE STRING "FPU for softfp and hard (-mfpu), e.g. fpv4-sp-d16; empty: the core's")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIBPAK_ARM_CPU NIBPAK_ARM_FLOAT_ABI NIBPAK_ARM_FPU)
if(NOT NIBPAK_ARM_FLOAT_ABI MATCHES "^(soft|softfp|hard)$")
  message(FATAL_ERROR "NIBPAK_ARM_FLOAT_ABI is '${NIBPAK_ARM_FLOAT_ABI}': soft, softfp or hard")
endif()

set(nibpak_arm_target -mcpu=${NIBPAK_ARM_CPU} -mthumb -mfloat-abi=${NIBPAK_ARM_FLOAT_ABI})
if(NIBPAK_ARM_FPU AND NOT NIBPAK_ARM_FLOAT_ABI STREQUAL "soft")
  list(APPEND nibpak_arm_target -mfpu=${NIBPAK_ARM_FPU})
endif()
# The target goes into the directory's options, not into CMAKE_<LANG>_FLAGS,
# whose initial value a user's -DCMAKE_C_FLAGS would replace. A toolchain file
# is read more than once per configure: the options are added on the first
# read. (The compiler's own checks, which build a static library, need no
# target flags.)
get_property(nibpak_arm_options_added GLOBAL PROPERTY NIBPAK_ARM_OPTIONS_ADDED)
if(NOT nibpak_arm_options_added)
  set_property(GLOBAL PROPERTY NIBPAK_ARM_OPTIONS_ADDED ON)
  # Each function and object in a section of its own, so that a program
  # linked with --gc-sections keeps only the calls that it makes.
  add_compile_options(${nibpak_arm_target} -ffunction-sections -fdata-sections)
  add_link_options(${nibpak_arm_target})
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
