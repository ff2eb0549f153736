# The generator of the demo's sample stream, examples/sample.eit. It shares the
# tests' fixture builders; the comment at the top of examples/make_sample.cpp
# gives the command that regenerates the checked-in stream.
add_executable(make_sample examples/make_sample.cpp tests/helpers/fixtures.cpp)
target_include_directories(make_sample PRIVATE ${CMAKE_SOURCE_DIR}/tests)
