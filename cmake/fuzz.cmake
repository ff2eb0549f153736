# SPDX-License-Identifier: GPL-2.0-or-later
# The libFuzzer targets (fuzz/), built with clang when NIGHTJAR_FUZZ is on:
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DNIGHTJAR_FUZZ=ON
# The program's library is then built with coverage hooks and the address and
# undefined-behaviour sanitizers, and everything that links it gets the
# sanitizer runtimes. fuzz/smoke builds and runs them.
if(NIGHTJAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NIGHTJAR_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  find_package(LibXml2 REQUIRED)

  set(NIGHTJAR_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  target_compile_options(nightjar_core PRIVATE -fsanitize=fuzzer-no-link ${NIGHTJAR_FUZZ_SANITIZERS})
  target_link_options(nightjar_core INTERFACE -fsanitize=address,undefined)
  # The program itself is built the same way, so it can replay a finding.
  target_compile_options(nightjar PRIVATE ${NIGHTJAR_FUZZ_SANITIZERS})

  set(NIGHTJAR_FUZZ_TARGETS fuzz_pipeline fuzz_section fuzz_text fuzz_channels)
  foreach(target ${NIGHTJAR_FUZZ_TARGETS})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/fuzz/${target}.cpp
                   ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${NIGHTJAR_FUZZ_SANITIZERS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_link_libraries(${target} PRIVATE nightjar_core LibXml2::LibXml2)
  endforeach()
  add_custom_target(fuzz_targets DEPENDS ${NIGHTJAR_FUZZ_TARGETS})

  # Writes the seed corpus from the test fixtures: nightjar_make_seeds DIR.
  add_executable(nightjar_make_seeds ${CMAKE_SOURCE_DIR}/fuzz/make_seeds.cpp
                 ${CMAKE_SOURCE_DIR}/tests/helpers/fixtures.cpp
                 ${CMAKE_SOURCE_DIR}/tests/helpers/ts_mux.cpp)
  target_include_directories(nightjar_make_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(nightjar_make_seeds PRIVATE nightjar_core)
endif()
