// SPDX-License-Identifier: GPL-2.0-or-later
// The channel list of a run: the services that have a programme to write, as
// the first pass over a regular file or the release of the hold finds them, the
// recording's clock that the date window of that look needs, and the lines at
// the end about what the list and the window left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct RunState;
struct RunContext;

// An event that a first pass met before the recording's clock was known.
struct PendingStop {
    time_t stop;
    uint16_t serviceId;
};

// What the first pass over a regular file holds until the clock is known.
struct FirstPass {
    PendingStop* pending = nullptr;
    size_t count = 0;
    size_t room = 0;
};

// Looks at a sound event section for the channel list: its service joins those
// with programmes when one of its events would be written (a titled short
// event, a defined start in the days asked for, inside the date window or any
// with -d). Before the recording's clock is known, the events wait for it.
void noteProgrammeService(RunState& run, const uint8_t* section, int32_t length);

// "Now" for the date window, fixed from here on: the recording's clock if it
// came, else the system clock.
time_t fixWindowClock(RunContext& context);

// The clock is known, or no longer waited for: the events that waited are held
// against the window.
void settlePendingStops(RunState& run);

// The first pass over a regular file on descriptor 0: the services with
// programmes, the SDT's names and the recording's clock, without rendering or
// counting anything. True when the input is back at its start for the second
// pass; false after a stop (the reader keeps why it stopped) or when the file
// cannot be read again.
bool readFirstPass(RunState& run);

// Writes the merged channel elements, and "No [cst]zap channels.conf to produce
// channel info" (naming the configured channel list) when neither the channel
// list nor the input's SDT names a channel, unless --quiet.
void writeChannelElements(RunState& run);

// A programme of the section's service was written: once the channel list is
// out, a service without an element is counted for the end.
void noteWrittenProgramme(RunState& run, uint16_t serviceId);

// The lines at the end: the services met after the channel list, and why
// nothing was written when the date window left every event out.
void reportChannelEnd(RunState& run);
