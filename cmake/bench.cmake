# SPDX-License-Identifier: GPL-2.0-or-later
# Benchmarks (NIGHTJAR_BENCH=ON): the stream generator nightjar_make_stream and the
# Google Benchmark micro-benchmarks nightjar_micro_bench. bench/run drives both.
if(NIGHTJAR_BENCH)
  find_package(benchmark REQUIRED)
  add_library(nightjar_stream_model STATIC
    ${CMAKE_SOURCE_DIR}/bench/stream_model.cpp
    ${CMAKE_SOURCE_DIR}/tests/helpers/fixtures.cpp)
  target_include_directories(nightjar_stream_model PUBLIC
    ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/tests)

  add_executable(nightjar_make_stream ${CMAKE_SOURCE_DIR}/bench/make_stream.cpp)
  target_link_libraries(nightjar_make_stream PRIVATE nightjar_stream_model)

  add_executable(nightjar_micro_bench ${CMAKE_SOURCE_DIR}/bench/micro_bench.cpp)
  target_link_libraries(nightjar_micro_bench PRIVATE
    nightjar_core nightjar_stream_model benchmark::benchmark)
endif()
