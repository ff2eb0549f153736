// The run's settings, counters and stop flags: filled by the driver and read by
// every subsystem for the whole run.
#pragma once

#include <csignal>
#include <cstdint>

#include "run/run_context.h"

extern RunSettings settings;
extern RunCounters counters;

// Set by onTimerExpired when no new event has arrived for timeoutSeconds.
extern volatile sig_atomic_t timerExpired;
// Set when SIGINT, SIGTERM or SIGHUP asks the run to end as an expired timer does.
extern volatile sig_atomic_t stopRequested;

void onTimerExpired(int signalNumber);
void onStopSignal(int signalNumber);

// True once the run should stop reading: the timer expired or a stop signal came.
inline bool runShouldStop() {
    return timerExpired != 0 || stopRequested != 0;
}

// Puts every record of the run back to its state at start.
void resetRunState();
