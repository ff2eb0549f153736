// SPDX-License-Identifier: GPL-2.0-or-later
// The document at the end of the run: "now" for the date window chosen from
// what the input gave, the stored programmes that the window lets through, the
// channel list, and the programmes grouped by channel in their order.
#pragma once

#include "run/run_context.h"

#include <cstdint>
#include <ctime>

struct RunState;

// Chooses "now" for the date window (saying so where a recording's clocks did
// not agree with its events), keeps the stored programmes that the window and
// the days asked for let through, counts them, and finds their services.
void selectGuide(RunState& run);

// "No [cst]zap LIST to produce channel info" when neither the list nor the
// SDT names a channel (unless --quiet), on a line of its own.
void reportMissingChannelList(RunState& run);

// Writes the head, one channel element per identifier of channels.conf's
// services and of those with programmes, then the programmes: by channel in the order of the
// elements, by start within a channel, then by event_id, versions in the order received. False
// (errno set) when the store's file could not be read back.
bool writeGuide(RunState& run);

// Why nothing was written when the date window (or the grabber's days) left
// every event out.
void reportGuideEnd(RunState& run);

// The start times a programme may have: from local midnight of today plus
// offsetDays, for days days (0: with no end).
struct ProgrammeWindow {
    time_t start;
    time_t end;
};
ProgrammeWindow programmeWindowOf(time_t now, int32_t offsetDays, int32_t days);
// The start times that the grabber's --offset and --days leave, counted from
// now (the recording's clock or the system's); every start when no days were
// asked for, or with "dates = all".
ProgrammeWindow grabberWindow(const RunSettings& settings, time_t now);
