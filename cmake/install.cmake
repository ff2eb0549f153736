# SPDX-License-Identifier: GPL-2.0-or-later
# Installation: the program goes to ${CMAKE_INSTALL_BINDIR} (top CMakeLists.txt),
# its manual pages (nightjar's and the grabber's) to ${CMAKE_INSTALL_MANDIR}/man1,
# the examples to share/doc/nightjar/examples. The Debian package carries the
# pages compressed instead (packaged_manual, not part of a plain installation).
include(GNUInstallDirs)
# gzip -9n: no name and no time stamp in the header, so the same page always
# gives the same bytes.
foreach(page nightjar.1 tv_grab_zz_nightjar.1)
  install(FILES ${CMAKE_SOURCE_DIR}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT manual)
  string(CONFIGURE [=[
    set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man1")
    message(STATUS "Installing: ${dir}/@page@.gz")
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND gzip -9 -n -c "@CMAKE_SOURCE_DIR@/@page@"
                    OUTPUT_FILE "${dir}/@page@.gz" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip could not compress the manual page @page@")
    endif()
    file(CHMOD "${dir}/@page@.gz" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  ]=] NIGHTJAR_INSTALL_PACKAGED_MANUAL @ONLY)
  install(CODE "${NIGHTJAR_INSTALL_PACKAGED_MANUAL}" COMPONENT packaged_manual EXCLUDE_FROM_ALL)
endforeach()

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

# The examples: the daily systemd units and the genre file for Kodi. The
# service names the grabber where the installation puts it, so it is written at
# install time from its template, with the installation's prefix (the
# package's /usr, or --prefix).
install(FILES ${CMAKE_SOURCE_DIR}/examples/nightjar-guide.timer
              ${CMAKE_SOURCE_DIR}/examples/kodi-genres.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/nightjar/examples COMPONENT examples)
set(NIGHTJAR_BINDIR_PLACEHOLDER "@NIGHTJAR_BINDIR@")
string(CONFIGURE [=[
  set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DATAROOTDIR@/doc/nightjar/examples")
  message(STATUS "Installing: ${dir}/nightjar-guide.service")
  file(READ "@CMAKE_SOURCE_DIR@/examples/nightjar-guide.service.in" unit)
  string(REPLACE "@NIGHTJAR_BINDIR_PLACEHOLDER@" "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_BINDIR@"
         unit "${unit}")
  file(WRITE "${dir}/nightjar-guide.service" "${unit}")
  file(CHMOD "${dir}/nightjar-guide.service" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
       WORLD_READ)
]=] NIGHTJAR_INSTALL_SERVICE @ONLY)
install(CODE "${NIGHTJAR_INSTALL_SERVICE}" COMPONENT examples)
