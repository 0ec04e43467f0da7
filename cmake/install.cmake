# SPDX-License-Identifier: MIT
#
# Install rules: the nibpak library with its headers (nibpak.h and the
# generated nibpak_config.h), a CMake package (find_package(nibpak) gives
# nibpak::nibpak) and a pkg-config file, for every build, a microcontroller's
# too; and, where the programs are built (include(install_programs)), the
# three programs and the manual pages. The helper libraries nibpak_reference
# and nibpak_program_support are linked into the programs and not installed.
#
# The library is static unless BUILD_SHARED_LIBS is on. Either way it needs
# nothing but the C library: it is built without exceptions and RTTI and
# calls only malloc, free, memcpy, memmove and memset, so a C program
# links it with a C compiler and no C++ runtime.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NIBPAK_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/nibpak")

install(TARGETS nibpak EXPORT nibpakTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/nibpak.h ${NIBPAK_GENERATED_INCLUDE}/nibpak_config.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# CMake package.
install(EXPORT nibpakTargets NAMESPACE nibpak:: FILE nibpakTargets.cmake
  DESTINATION ${NIBPAK_CMAKE_DIR})
configure_package_config_file(cmake/nibpakConfig.cmake.in
  "${PROJECT_BINARY_DIR}/nibpakConfig.cmake"
  INSTALL_DESTINATION ${NIBPAK_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/nibpakConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/nibpakConfig.cmake"
  "${PROJECT_BINARY_DIR}/nibpakConfigVersion.cmake"
  DESTINATION ${NIBPAK_CMAKE_DIR})

# pkg-config file. It finds the prefix from its own place (${pcfiledir}), so
# it stays right when the install is given another prefix
# (cmake --install --prefix) or moved.
set(NIBPAK_PC_DIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(NIBPAK_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_to_prefix "/${NIBPAK_PC_DIR}" "/")
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(NIBPAK_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(NIBPAK_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(NIBPAK_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(NIBPAK_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(NIBPAK_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
configure_file(cmake/nibpak.pc.in "${PROJECT_BINARY_DIR}/nibpak.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/nibpak.pc" DESTINATION ${NIBPAK_PC_DIR})
