// SPDX-License-Identifier: GPL-2.0-or-later
// The event section parser: walks the events of a sound EIT section, suppresses
// repeats and writes one programme element per new event with a title.
#pragma once

#include "bytes/byte_view.h"
#include "channels/channels.h"
#include "events/event_time.h"
#include "events/seen_events.h"
#include "run/run_context.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// What one section's walk did, for the caller: where the schedule bitmaps
// cannot tell whether the section is new, it restarts the no-data timer when an
// event was new or an update was written again; it ends the run when the
// seen-event index ran out of memory (the message is written already).
struct EventWalk {
    int32_t newEvents = 0;      // new events recorded, written or not
    int32_t writtenUpdates = 0; // updates taken on to be written again (-u)
    int32_t programmes = 0;     // programme elements written
    bool outOfMemory = false;
};

// What the event walk reads and changes: the run's settings and counters, its
// seen-event index, and what writing a programme takes.
struct EventWalkContext {
    const RunSettings& settings;
    RunCounters& counters;
    SeenIndex& seen;
    EventTimeCache& times;
    ChannelIdentifiers& channels;
    OutputBuffer& out;
    ConverterCache& texts;
    // "Now" for the date window; 0 for the system clock at each event.
    time_t windowNow = 0;
};

// The event information tables: present/following and schedule, actual and
// other transport stream (table_id 0x4E to 0x6F).
bool isEventTable(uint8_t tableId);

EventWalk parseEventSection(const EventWalkContext& walk, const uint8_t* section, int32_t length);
bool hasEventTitle(const uint8_t* loop, int32_t length);
// Whether a programme that starts at start lies in the days asked for (the
// grabber's --offset and --days; every start without them).
bool isInProgrammeWindow(const RunSettings& settings, time_t start);

// A look at a section's events without the seen-event index and without
// rendering: which events a walk could write (a descriptor loop with a titled
// short event, a defined start), for the services that the channel list names.
struct ProgrammeScan {
    uint16_t serviceId = 0;
    bool valid = false; // a sound, current event section with events to look at
    ByteView area;
};
ProgrammeScan startProgrammeScan(const uint8_t* section, int32_t length);
// The times of the next event that a walk could write, as the walk decodes
// them; false after the last.
bool nextProgrammeTimes(ProgrammeScan& scan, EventTimeCache& times, int32_t offsetHours,
                        EventTimes& eventTimes);
