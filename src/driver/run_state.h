// SPDX-License-Identifier: GPL-2.0-or-later
// The run's one context, its signal flags and handlers, and the reset that
// gives tests and fuzz targets a fresh run. Only the driver owns these; the
// subsystems are handed the context.
#pragma once

#include "run/run_context.h"

#include <csignal>
#include <cstdint>

extern RunContext runContext;
// The context's settings and counters under their own names.
extern RunSettings& settings;
extern RunCounters& counters;

// Set by onTimerExpired when no new event has arrived for timeoutSeconds.
extern volatile sig_atomic_t timerExpired;
// Set when SIGINT, SIGTERM or SIGHUP asks the run to end as an expired timer does.
extern volatile sig_atomic_t stopRequested;

void onTimerExpired(int signalNumber);
void onStopSignal(int signalNumber);

// Installs the stop signals' handler (a stop signal that the process was started
// with ignored stays ignored) and the guard that ends a stopped run whose
// standard output stays blocked. Called before any file is read.
void prepareRunSignals();

// A file to remove should the process end early from a signal handler (the
// document's temporary file); nullptr for none.
void setFileToRemoveOnAbort(const char* path);

// Puts every record of the run back to its state at start.
void resetRunState();
