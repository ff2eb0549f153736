// SPDX-License-Identifier: GPL-2.0-or-later
// The status line: the run's counters and the schedule's share on standard error.
#pragma once

#include "run/run_context.h"

#include <cstdint>

// The width of the terminal on fd, or defaultTerminalColumns when it tells none.
constexpr int32_t defaultTerminalColumns = 80;
int32_t terminalColumns(int fd);
// Writes the status line (unless -s): on a terminal rewritten in place and no
// wider than the terminal less one column, elsewhere one whole line each time.
void printStatusLine(RunContext& run);
// Ends a status line left open on a terminal, so that what follows starts on
// a line of its own.
void closeStatusLine(RunContext& run);
// The status line after a section: on a terminal every time, elsewhere (a log
// file, cron) at most once a second.
void refreshStatusLine(RunContext& run);
