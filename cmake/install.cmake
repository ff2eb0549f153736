# SPDX-License-Identifier: GPL-2.0-or-later
# Installation: the program goes to ${CMAKE_INSTALL_BINDIR} (top CMakeLists.txt),
# its manual page to ${CMAKE_INSTALL_MANDIR}/man1. The Debian package carries the
# page compressed instead (packaged_manual, not part of a plain installation).
include(GNUInstallDirs)
install(FILES ${CMAKE_SOURCE_DIR}/nightjar.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT manual)

# gzip -9n: no name and no time stamp in the header, so the same page always
# gives the same bytes.
string(CONFIGURE [=[
  set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man1")
  message(STATUS "Installing: ${dir}/nightjar.1.gz")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND gzip -9 -n -c "@CMAKE_SOURCE_DIR@/nightjar.1"
                  OUTPUT_FILE "${dir}/nightjar.1.gz" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress the manual page")
  endif()
  file(CHMOD "${dir}/nightjar.1.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]=] NIGHTJAR_INSTALL_PACKAGED_MANUAL @ONLY)
install(CODE "${NIGHTJAR_INSTALL_PACKAGED_MANUAL}" COMPONENT packaged_manual EXCLUDE_FROM_ALL)

# The Debian package's copyright file: the program's licence and the captures'.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/nightjar COMPONENT packaged_manual
        EXCLUDE_FROM_ALL)

# The grabber name: a link to nightjar, under which it speaks the XMLTV grabber
# interface, so that tv_find_grabbers and the media servers find it on the PATH.
# The link is made in the build directory too, where it names the program just
# built.
file(CREATE_LINK nightjar ${CMAKE_BINARY_DIR}/tv_grab_zz_nightjar SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/tv_grab_zz_nightjar DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT program)
