# SPDX-License-Identifier: GPL-2.0-or-later
# Unit and end-to-end tests: every tests/*_test.cpp goes into one GoogleTest binary.
if(NIGHTJAR_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB NIGHTJAR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB NIGHTJAR_TEST_HELPERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/helpers/*.cpp)
  add_executable(nightjar_tests ${NIGHTJAR_TEST_SOURCES} ${NIGHTJAR_TEST_HELPERS})
  target_include_directories(nightjar_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(nightjar_tests PRIVATE nightjar_core GTest::gtest GTest::gtest_main)
  target_compile_definitions(nightjar_tests PRIVATE
    NIGHTJAR_BINARY="$<TARGET_FILE:nightjar>"
    NIGHTJAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    NIGHTJAR_BUILD_DIR="${CMAKE_BINARY_DIR}"
    NIGHTJAR_VERSION="${PROJECT_VERSION}"
    NIGHTJAR_CPACK="${CMAKE_CPACK_COMMAND}")
  # The end-to-end tests run the program, and check the sample stream against
  # its generator.
  add_dependencies(nightjar_tests nightjar make_sample)
  # GCC 12 at -O3 warns of an overlap inside std::string's own concatenation
  # (a known false positive of -Wrestrict), which would fail a Release build
  # with warnings as errors.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(nightjar_tests PRIVATE -Wno-restrict)
  endif()
  gtest_discover_tests(nightjar_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "TZ=UTC")
endif()
