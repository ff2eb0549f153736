# SPDX-License-Identifier: GPL-2.0-or-later
# The generator of the demo's sample stream, examples/sample.eit. It shares the
# tests' fixture builders; the comment at the top of examples/make_sample.cpp
# gives the command that regenerates the checked-in stream. Built on request
# (`make sample`) and for the tests, which check the stream against it.
add_executable(make_sample EXCLUDE_FROM_ALL examples/make_sample.cpp tests/helpers/fixtures.cpp)
target_include_directories(make_sample PRIVATE ${CMAKE_SOURCE_DIR}/tests)
