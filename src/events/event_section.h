// SPDX-License-Identifier: GPL-2.0-or-later
// The event section parser: walks the events of a sound EIT section, suppresses
// repeats and renders one programme element per new event with a title into
// the guide store, in place of an older version of it.
#pragma once

#include "bytes/byte_view.h"
#include "channels/channels.h"
#include "events/event_header.h"
#include "events/event_time.h"
#include "events/guide_store.h"
#include "events/seen_events.h"
#include "run/run_context.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// What one section's walk did, for the caller: where the schedule bitmaps
// cannot tell whether the section is new, an event that was new or an update
// counts as news for the timer; it ends the run when the seen-event index or
// the store ran out of room (the message is written already).
struct EventWalk {
    int32_t newEvents = 0;      // new events recorded, stored or not
    int32_t writtenUpdates = 0; // updates taken on to be written again (-u)
    int32_t replacements = 0;   // newer versions taken on in place of the old (no -u)
    int32_t programmes = 0;     // programme elements stored, or stored again
    bool outOfMemory = false;
};

// What the event walk reads and changes: the run's settings and counters, its
// seen-event index, and what rendering a programme into the store takes.
struct EventWalkContext {
    const RunSettings& settings;
    RunCounters& counters;
    SeenIndex& seen;
    EventTimeCache& times;
    ChannelIdentifiers& channels;
    GuideStore& store;
    ConverterCache& texts;
    // "Now" for counting the untitled events outside the date window (the
    // stored ones are held against it when the document is written); 0 for
    // the system clock at each event.
    time_t windowNow = 0;
};

// Walks the events of a section whose header was read (readEventSectionHeader
// true).
EventWalk walkSectionEvents(const EventWalkContext& walk, const EventSectionHeader& header);
// The same from the section's bytes: its header read first; a section whose
// header is refused is not walked.
EventWalk parseEventSection(const EventWalkContext& walk, const uint8_t* section, int32_t length);
bool hasEventTitle(const uint8_t* loop, int32_t length);
