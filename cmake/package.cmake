# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package, built by `make deb` (cpack -G DEB in the build directory):
# nightjar_VERSION_ARCH.deb holding /usr/bin/nightjar, the grabber link
# /usr/bin/tv_grab_zz_nightjar, the compressed manual pages and the examples in
# /usr/share/doc/nightjar/examples. dpkg-shlibdeps (dpkg-dev) reads the shared libraries the binary links,
# so the package depends on the libc version (and whatever else) it needs:
# libdvbv5-0 too, when the build found libdvbv5 and tunes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nightjar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "collect the DVB electronic programme guide and write it as XMLTV")
set(CPACK_PACKAGE_DESCRIPTION
    "nightjar reads the Event Information Table (EIT) sections that DVB broadcasters
send on PID 0x12 and writes the programme guide they carry as an XMLTV document.
It reads the sections live from a Linux DVB demux device, or from a file or
standard input holding sections back to back or a recorded MPEG transport stream.
With --all-multiplexes it tunes the card (through libdvbv5) to every multiplex
of a channel list in turn and writes the guide of them all.")
set(NIGHTJAR_DEB_MAINTAINER "nightjar maintainers <maintainers@users.noreply.c-seed-771095d8.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NIGHTJAR_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The program (with the grabber link), the compressed pages and the examples
# (the systemd units, the genre file): the plain pages of a local installation
# stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};nightjar;program;/"
    "${CMAKE_BINARY_DIR};nightjar;packaged_manual;/"
    "${CMAKE_BINARY_DIR};nightjar;examples;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
