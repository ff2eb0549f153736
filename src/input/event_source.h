// SPDX-License-Identifier: GPL-2.0-or-later
// Preparing the input: standard input, a file, or a DVB demux device with its
// section filters, the wait for first data and the no-data timer.
#pragma once

#include "run/run_context.h"

#include <cstdint>

// Places the source on descriptor 0 (and, on a demux device whose service
// names are wanted, the SDT filter on a descriptor of its own). 0 when it is
// ready, -1 after a failure that has been reported.
int32_t openEventSource(RunContext& run);
// The same for a path other than the settings' one (the demux of a multiplex).
int32_t openEventSourceAt(RunContext& run, const char* path);

// Stops reading the SDT filter (run.serviceSourceFd): closes it.
void closeServiceSource(RunContext& run);

// What a wait for input found ready: either bit or both.
constexpr int eventDataReady = 1;
constexpr int serviceDataReady = 2;

// Waits until descriptor 0 (or the SDT filter) can be read. 0 when the run
// should stop instead: the timer expired or a stop signal came while waiting.
// A wait that reaches run.waitDeadlineMs calls the sink's deadline and goes on.
int waitForSourceData(RunContext& run);

// Milliseconds of the monotonic clock, for deadlines of waits.
long long monotonicMs();

// Restarts the no-data timer, when one runs.
void restartTimer(const RunContext& run);
// Stops the no-data timer until the next restart.
void pauseTimer();
