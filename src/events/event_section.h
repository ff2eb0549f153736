// SPDX-License-Identifier: GPL-2.0-or-later
// The event section parser: walks the events of a sound EIT section, suppresses
// repeats and writes one programme element per new event with a title.
#pragma once

#include "channels/channels.h"
#include "events/event_time.h"
#include "events/seen_events.h"
#include "run/run_context.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstddef>
#include <cstdint>

// What one section's walk did, for the caller: where the schedule bitmaps
// cannot tell whether the section is new, it restarts the no-data timer when an
// event was new or an update was written again; it ends the run when the
// seen-event index ran out of memory (the message is written already).
struct EventWalk {
    int32_t newEvents = 0;      // new events recorded, written or not
    int32_t writtenUpdates = 0; // updates taken on to be written again (-u)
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
};

// The event information tables: present/following and schedule, actual and
// other transport stream (table_id 0x4E to 0x6F).
bool isEventTable(uint8_t tableId);

EventWalk parseEventSection(const EventWalkContext& walk, const uint8_t* section, int32_t length);
bool hasEventTitle(const uint8_t* loop, int32_t length);
