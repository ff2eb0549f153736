# SPDX-License-Identifier: GPL-2.0-or-later
# The demux stand-in: a test-only library that end-to-end tests preload into
# nightjar (LD_PRELOAD) so that one path behaves as a DVB demux device.
if(NIGHTJAR_TESTS)
  add_library(nightjar_demux_standin SHARED ${CMAKE_SOURCE_DIR}/tests/demux_standin/demux_standin.cpp)
  # Never instrumented: a preloaded library must not pull in a sanitizer runtime of
  # its own. The tests preload it into the sanitized program as well.
  set_property(TARGET nightjar_demux_standin PROPERTY COMPILE_OPTIONS -Wall -Wextra
    $<$<BOOL:${NIGHTJAR_WERROR}>:-Werror> -U_FORTIFY_SOURCE -fvisibility=default)
  set_property(TARGET nightjar_demux_standin PROPERTY LINK_OPTIONS "")
  set_target_properties(nightjar_demux_standin PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(nightjar_demux_standin PRIVATE ${CMAKE_DL_LIBS} pthread)

  # The test binary is defined by a later part; attach to it once it exists.
  function(nightjar_attach_demux_standin)
    if(TARGET nightjar_tests)
      add_dependencies(nightjar_tests nightjar_demux_standin)
      target_compile_definitions(nightjar_tests PRIVATE
        NIGHTJAR_DEMUX_STANDIN="$<TARGET_FILE:nightjar_demux_standin>")
    endif()
  endfunction()
  cmake_language(DEFER CALL nightjar_attach_demux_standin)
endif()

# The frontend stand-in: preloaded before the demux stand-in, it gives libudev's
# enumeration of the adapters and answers libdvbv5's frontend ioctls.
if(NIGHTJAR_TESTS)
  add_library(nightjar_frontend_standin SHARED
    ${CMAKE_SOURCE_DIR}/tests/frontend_standin/frontend_standin.cpp)
  set_property(TARGET nightjar_frontend_standin PROPERTY COMPILE_OPTIONS -Wall -Wextra
    $<$<BOOL:${NIGHTJAR_WERROR}>:-Werror> -U_FORTIFY_SOURCE -fvisibility=default)
  set_property(TARGET nightjar_frontend_standin PROPERTY LINK_OPTIONS "")
  set_target_properties(nightjar_frontend_standin PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(nightjar_frontend_standin PRIVATE ${CMAKE_DL_LIBS} pthread)

  function(nightjar_attach_frontend_standin)
    if(TARGET nightjar_tests)
      add_dependencies(nightjar_tests nightjar_frontend_standin)
      target_compile_definitions(nightjar_tests PRIVATE
        NIGHTJAR_FRONTEND_STANDIN="$<TARGET_FILE:nightjar_frontend_standin>")
    endif()
  endfunction()
  cmake_language(DEFER CALL nightjar_attach_frontend_standin)
endif()
