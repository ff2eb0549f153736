# SPDX-License-Identifier: GPL-2.0-or-later
# The stand-ins: test-only libraries that end-to-end tests preload into nightjar
# (LD_PRELOAD). The demux stand-in makes one path behave as a DVB demux device;
# the frontend stand-in, preloaded before it, gives libudev's enumeration of the
# adapters and answers libdvbv5's frontend ioctls.

# A stand-in library NAME from SOURCE, whose path the test binary gets as DEFINE.
function(nightjar_standin name source define)
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/${source})
  # Never instrumented: a preloaded library must not pull in a sanitizer runtime of
  # its own. The tests preload it into the sanitized program as well.
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS -Wall -Wextra
    $<$<BOOL:${NIGHTJAR_WERROR}>:-Werror> -U_FORTIFY_SOURCE -fvisibility=default)
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS "")
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS} pthread)
  # The test binary is defined by a later part; attach to it once it exists (the
  # arguments expanded now: a deferred call would expand them at its own time).
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL nightjar_attach_standin ${name} ${define})")
endfunction()

function(nightjar_attach_standin name define)
  if(TARGET nightjar_tests)
    add_dependencies(nightjar_tests ${name})
    target_compile_definitions(nightjar_tests PRIVATE ${define}="$<TARGET_FILE:${name}>")
  endif()
endfunction()

if(NIGHTJAR_TESTS)
  nightjar_standin(nightjar_demux_standin tests/demux_standin/demux_standin.cpp
    NIGHTJAR_DEMUX_STANDIN)
  nightjar_standin(nightjar_frontend_standin tests/frontend_standin/frontend_standin.cpp
    NIGHTJAR_FRONTEND_STANDIN)
endif()
