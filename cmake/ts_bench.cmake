# SPDX-License-Identifier: GPL-2.0-or-later
# The recorded transport stream benchmark (NIGHTJAR_BENCH=ON): nightjar_make_ts
# writes a recording with the EIT carousel on PID 0x12 among other PIDs, and
# bench/ts_throughput times nightjar on it against cat.
if(NIGHTJAR_BENCH)
  add_executable(nightjar_make_ts
    ${CMAKE_SOURCE_DIR}/bench/make_ts.cpp
    ${CMAKE_SOURCE_DIR}/tests/helpers/ts_mux.cpp)
  target_link_libraries(nightjar_make_ts PRIVATE nightjar_stream_model)
endif()
