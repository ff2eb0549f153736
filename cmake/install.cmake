# Installation: the program goes to ${CMAKE_INSTALL_BINDIR} (top CMakeLists.txt),
# its manual page to ${CMAKE_INSTALL_MANDIR}/man1.
include(GNUInstallDirs)
install(FILES ${CMAKE_SOURCE_DIR}/nightjar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
