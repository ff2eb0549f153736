// Preparing the input: standard input, a file, or a DVB demux device with its
// section filter, the wait for first data and the no-data timer.
#pragma once

#include <csignal>
#include <cstdint>

// Blocks SIGALRM and the stop signals for the whole run and installs the stop
// handlers; called once at start, before the working-directory files are read.
void setUpRunSignals();

// The mask under which a working-directory file is read: the run's mask with
// the stop signals let through.
sigset_t fileReadingMask();

// Places the source on descriptor 0. 0 when it is ready, -1 after a failure that
// has been reported.
int32_t openEventSource();

// Waits until descriptor 0 can be read. False when the run should stop instead
// (the timer expired or a stop signal came while waiting).
bool waitForSourceData();

// Restarts the no-data timer, when one runs.
void restartTimer();
