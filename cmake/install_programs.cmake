# SPDX-License-Identifier: MIT
#
# Install rules of the programs, where they are built: nibpak, nibunpak,
# nibbrute and nibdict, and the manual pages. The library's are in install.cmake.
include(GNUInstallDirs)

if(BUILD_SHARED_LIBS)
  # The installed programs find the shared library beside them, wherever the
  # prefix is moved.
  file(RELATIVE_PATH bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(nibpak_program nibunpak nibdict PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()

install(TARGETS nibpak_program nibunpak nibbrute nibdict RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages.
install(FILES man/nibpak.1 man/nibunpak.1 man/nibbrute.1 man/nibdict.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/nibpak.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES man/nibpak.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
