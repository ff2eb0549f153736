// SPDX-License-Identifier: GPL-2.0-or-later
// The event section parser: walks the events of a sound EIT section, decides for
// each whether it is new, a repeat or an update, and renders one programme
// element per new event that has a title and a defined start into the store.
#include "events/event_section.h"

#include "bytes/byte_view.h"
#include "bytes/section_header.h"
#include "channels/channels.h"
#include "descriptors/descriptors.h"
#include "events/event_time.h"
#include "events/seen_events.h"
#include "text/output.h"

#include <cstdio>

namespace {

constexpr size_t eventHeaderBytes = 12;

struct EventHeader {
    uint16_t eventId;
    const uint8_t* startTime; // 5 bytes
    const uint8_t* duration;  // 3 bytes
    uint8_t runningStatus;
    ByteView loop;
};

// Carves the next event off the event area. An event whose 12 header bytes or
// whose descriptor loop reach past the area cannot be trusted: false, and the
// walk ends there without recording it.
bool takeEvent(ByteView& area, EventHeader& event) {
    if (area.left < eventHeaderBytes) return false;
    const uint8_t* header = area.data;
    size_t loopLength = ((header[10] & 0x0F) << 8) | header[11];
    if (loopLength > area.left - eventHeaderBytes) return false;
    skipBytes(area, eventHeaderBytes);
    event.eventId = static_cast<uint16_t>((header[0] << 8) | header[1]);
    event.startTime = header + 2;
    event.duration = header + 7;
    event.runningStatus = static_cast<uint8_t>(header[10] >> 5);
    event.loop = takeView(area, loopLength);
    return true;
}

// "<programme channel=\"%s\" %s %s>\n " with the channel id and the start and
// stop attributes, the children, and "</programme>\n".
void renderProgramme(const EventWalkContext& walk, OutputBuffer& out, uint16_t serviceId,
                     const EventTimes& times, const ByteView& loop) {
    char attribute[256];
    writeLiteral(out, "<programme channel=\"");
    writeText(out, channelIdForService(walk.channels, serviceId));
    writeLiteral(out, "\" ");
    int32_t shift = walk.settings.timeOffsetHours * 3600;
    formatEventTime(walk.times, attribute, startTimeFormat, times.start, shift);
    writeText(out, attribute);
    writeChar(out, ' ');
    formatEventTime(walk.times, attribute, stopTimeFormat, times.stop, shift);
    writeText(out, attribute);
    writeLiteral(out, ">\n ");
    EventRender render{out, walk.texts};
    render.withCrids = walk.settings.writeCrids;
    render.shortText = walk.settings.shortText;
    render.start = times.start;
    renderEventDescriptors(render, loop.data, static_cast<int32_t>(loop.left));
    writeLiteral(out, "</programme>\n");
}

// How the event stands against its record, and what the walk does with it.
enum class Verdict : uint8_t {
    New,           // recorded now: stored when it passes the tests
    Replacement,   // a newer version (or the present/following one): stored in place of the old
    WrittenUpdate, // a newer version taken on with -u: stored beside the old
    PassOn,        // not stored, not counted further; the walk goes on
    Repeat,        // the same table and version: the walk ends
    OutOfMemory,   // no room in the index or the store (reported): the walk ends
};

Verdict recordSeenEvent(const EventWalkContext& walk, const EventSectionHeader& section,
                        uint16_t eventId) {
    if (!storeSeenEvent(walk.seen, section.serviceId, eventId,
                        SeenEvent{section.tableId, section.version})) {
        fprintf(stderr, "%s: out of memory for the seen-event index, stopping.\n",
                walk.settings.programName);
        return Verdict::OutOfMemory;
    }
    return Verdict::New;
}

// An event recorded from another table: the present/following table is the
// broadcaster's freshest word on it, so it takes the event over from a
// schedule table, whichever came first; otherwise the record stays.
Verdict takeFromOtherTable(const EventWalkContext& walk, const EventSectionHeader& section,
                           uint16_t eventId, const SeenEvent& record) {
    if (!walk.settings.skipUpdates || !isPresentFollowing(section.tableId) ||
        isPresentFollowing(record.tableId))
        return Verdict::PassOn;
    Verdict recorded = recordSeenEvent(walk, section, eventId);
    return recorded == Verdict::New ? Verdict::Replacement : recorded;
}

// The seen-event rule. Version numbers belong to one sub-table, so an event
// recorded from another table_id is passed over (but for the present/following
// rule above). The same table and version is a repeat: the sub-table's sections
// do not change within one version, so this section was walked whole before,
// and the walk ends. A newer version replaces the stored element, or with -u
// is stored beside it.
Verdict takeSeenEvent(const EventWalkContext& walk, const EventSectionHeader& section,
                      uint16_t eventId) {
    SeenEvent record{};
    bool known = findSeenEvent(walk.seen, section.serviceId, eventId, record);
    if (known) {
        if (record.tableId != section.tableId)
            return takeFromOtherTable(walk, section, eventId, record);
        uint8_t ahead = versionsAhead(section.version, record.version);
        if (ahead == 0) return Verdict::Repeat;
        if (ahead >= 16) return Verdict::PassOn; // an older version
    }
    Verdict recorded = recordSeenEvent(walk, section, eventId);
    if (!known || recorded != Verdict::New) return recorded;
    walk.counters.updateCount += 1;
    return walk.settings.skipUpdates ? Verdict::Replacement : Verdict::WrittenUpdate;
}

// A start_time of all ones leaves the start undefined (NVOD reference events).
bool hasUndefinedStart(const uint8_t* startTime) {
    for (int i = 0; i < 5; ++i)
        if (startTime[i] != 0xFF) return false;
    return true;
}

bool isOutside(const EventWalkContext& walk, time_t stop) {
    return walk.windowNow != 0 ? isOutsideDateWindowAt(stop, walk.windowNow)
                               : isOutsideDateWindow(stop);
}

bool hasTitle(const EventHeader& event) {
    return hasEventTitle(event.loop.data, static_cast<int32_t>(event.loop.left));
}

bool hasReadableTitle(ConverterCache& texts, const EventHeader& event) {
    return hasReadableTitle(texts, event.loop.data, static_cast<int32_t>(event.loop.left));
}

// Renders the element into the store: a new entry, or in place of the entry
// of the event's older version.
StoreResult storeProgramme(const EventWalkContext& walk, const EventSectionHeader& fields,
                           const EventHeader& event, const EventTimes& times, bool replace) {
    OutputBuffer* out = beginStoredProgramme(walk.store, walk.settings.programName);
    if (out == nullptr) return StoreResult::Failed;
    renderProgramme(walk, *out, fields.serviceId, times, event.loop);
    uint64_t identity = eventIdentity(fields.originalNetworkId, fields.transportStreamId,
                                      fields.serviceId, event.eventId);
    return endStoredProgramme(walk.store, identity, times.start, times.stop, replace,
                              walk.settings.programName);
}

// The running event of a present/following table's first section, for the
// recording's clock.
void notePresent(const EventWalkContext& walk, const EventSectionHeader& fields,
                 const EventHeader& event, const EventTimes& times) {
    constexpr uint8_t running = 4;
    if (isPresentFollowing(fields.tableId) && fields.sectionNumber == 0 &&
        event.runningStatus == running)
        notePresentEvent(walk.store, times.start, times.stop);
}

enum class Stored : uint8_t { No, Yes, Failed };

// The tests an event that the seen-event rule let through must pass to be
// stored: a descriptor loop, a defined start, a title with a character after
// conversion (one whose titles convert to nothing is counted apart, for the
// end of the run). Whatever they decide, the walk goes on with the next event.
// The date window and the days asked for are applied when the document is
// written, against the clock then known; an untitled event outside the window
// is counted invalid here, as none is stored.
Stored storeIfTitled(const EventWalkContext& walk, const EventSectionHeader& fields,
                     const EventHeader& event, Verdict verdict) {
    RunCounters& counters = walk.counters;
    if (event.loop.left == 0) return Stored::No;
    if (hasUndefinedStart(event.startTime)) {
        counters.invalidCount += 1;
        return Stored::No;
    }
    // The broadcast instants: -o changes the zone they are written in, not them.
    EventTimes times = decodeEventTimes(walk.times, event.startTime, event.duration, 0);
    notePresent(walk, fields, event, times);
    if (!hasTitle(event)) {
        // With -d there is no window, and so no event outside it.
        if (walk.settings.skipInvalidDates && isOutside(walk, times.stop))
            counters.invalidCount += 1;
        return Stored::No;
    }
    if (!hasReadableTitle(walk.texts, event)) {
        counters.unreadableTitleCount += 1;
        return Stored::No;
    }
    StoreResult result =
        storeProgramme(walk, fields, event, times, verdict == Verdict::Replacement);
    if (result == StoreResult::Failed) return Stored::Failed;
    if (result == StoreResult::Added) counters.programmeCount += 1;
    return Stored::Yes;
}

// The event_id of the event that starts the area (at least two bytes).
uint16_t nextEventId(const ByteView& area) {
    return static_cast<uint16_t>((peekU8(area, 0) << 8) | peekU8(area, 1));
}

// The walk over the event area, and what it did.
EventWalk walkEvents(const EventWalkContext& context, const EventSectionHeader& fields,
                     const uint8_t* events, size_t length) {
    EventWalk walk;
    ByteView area = viewOf(events, length);
    EventHeader event{};
    // Each event's seen-event slot is asked for while the event before it is
    // written, so that its cache miss overlaps that work; a repeat ends the
    // walk before the next slot is asked for.
    while (hasBytes(area) && takeEvent(area, event)) {
        Verdict verdict = takeSeenEvent(context, fields, event.eventId);
        if (verdict == Verdict::Repeat) return walk;
        if (verdict == Verdict::OutOfMemory) {
            walk.outOfMemory = true;
            return walk;
        }
        if (area.left >= 2) prefetchSeenEvent(context.seen, fields.serviceId, nextEventId(area));
        if (verdict == Verdict::PassOn) continue;
        if (verdict == Verdict::New)
            walk.newEvents += 1;
        else if (verdict == Verdict::Replacement)
            walk.replacements += 1;
        else
            walk.writtenUpdates += 1;
        Stored stored = storeIfTitled(context, fields, event, verdict);
        if (stored == Stored::Failed) {
            walk.outOfMemory = true;
            return walk;
        }
        if (stored == Stored::Yes) walk.programmes += 1;
    }
    return walk;
}

} // namespace

EventWalk walkSectionEvents(const EventWalkContext& context, const EventSectionHeader& header) {
    return walkEvents(context, header, header.events.data, header.events.left);
}

// A section that is not walked has been counted as a section all the same.
EventWalk parseEventSection(const EventWalkContext& context, const uint8_t* section,
                            int32_t length) {
    EventSectionHeader header;
    if (!readEventSectionHeader(section, length, header)) return EventWalk{};
    return walkSectionEvents(context, header);
}

bool hasEventTitle(const uint8_t* loop, int32_t length) {
    ByteView descriptors = viewOf(loop, length < 0 ? 0 : static_cast<size_t>(length));
    while (descriptors.left >= 2) {
        uint8_t tag = takeU8(descriptors);
        ByteView body = takeView(descriptors, takeU8(descriptors));
        if (body.bad) return false; // runs past the loop: the dispatcher stops here too
        // event_name_length follows the three bytes of the language code.
        if (tag == 0x4D && peekU8(body, 3) != 0) return true;
    }
    return false;
}
