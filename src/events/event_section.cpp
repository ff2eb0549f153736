// The event section parser: walks the events of a sound EIT section, decides for
// each whether it is new, a repeat or an update, and writes one programme
// element per new event that has a title and lies in the date window.
#include "events/event_section.h"

#include "channels/channels.h"
#include "descriptors/descriptors.h"
#include "driver/driver.h"
#include "driver/run_state.h"
#include "events/event_time.h"
#include "events/seen_events.h"
#include "input/event_source.h"
#include "bytes/byte_view.h"
#include "text/output.h"

#include <cstdio>

namespace {

// The section header before the first event, and the CRC_32 after the last.
constexpr size_t sectionHeaderBytes = 14;
constexpr size_t sectionCrcBytes = 4;
constexpr size_t eventHeaderBytes = 12;

struct EventHeader {
    uint16_t eventId;
    const uint8_t* startTime; // 5 bytes
    const uint8_t* duration;  // 3 bytes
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
    event.loop = takeView(area, loopLength);
    return true;
}

// The seen-event rule. True when the walk goes on with this event.
bool takeSeenEvent(uint16_t serviceId, uint16_t eventId, uint8_t version) {
    int32_t known = findSeenVersion(serviceId, eventId);
    if (known >= 0 && version <= known) return false; // a repeat, or an older version
    if (!storeSeenVersion(serviceId, eventId, version)) {
        fprintf(stderr, "%s: out of memory for the seen-event index, stopping.\n",
                settings.programName);
        runContext.endRequested = true;
        return false;
    }
    if (known < 0) return true;
    counters.updateCount += 1;
    return !settings.skipUpdates;
}

// "<programme channel=\"%s\" %s %s>\n " with the channel id and the start and
// stop attributes, the children, and "</programme>\n".
void writeProgramme(uint16_t serviceId, const EventTimes& times, const ByteView& loop) {
    char attribute[256];
    writeLiteral("<programme channel=\"");
    writeText(channelIdForService(serviceId));
    writeLiteral("\" ");
    formatEventTime(attribute, startTimeFormat, times.start);
    writeText(attribute);
    writeChar(' ');
    formatEventTime(attribute, stopTimeFormat, times.stop);
    writeText(attribute);
    writeLiteral(">\n ");
    renderEventDescriptors(loop.data, static_cast<int32_t>(loop.left));
    writeLiteral("</programme>\n");
}

// One event's steps after the seen-event rule. False when the walk ends here.
bool handleEvent(uint16_t serviceId, const EventHeader& event) {
    restartTimer(runContext);
    if (event.loop.left == 0) return false;
    EventTimes times = decodeEventTimes(event.startTime, event.duration);
    if (isOutsideDateWindow(times.stop)) {
        counters.invalidCount += 1;
        if (settings.skipInvalidDates) return false;
    }
    if (!hasEventTitle(event.loop.data, static_cast<int32_t>(event.loop.left))) return false;
    counters.programmeCount += 1;
    writeProgramme(serviceId, times, event.loop);
    return true;
}

// The event_id of the event that starts the area (at least two bytes).
uint16_t nextEventId(const ByteView& area) {
    return static_cast<uint16_t>((peekU8(area, 0) << 8) | peekU8(area, 1));
}

} // namespace

EventWalk parseEventSection(const uint8_t* section, int32_t length, const RunSettings&, RunCounters&) {
    if (length < 0 || static_cast<size_t>(length) <= sectionHeaderBytes + sectionCrcBytes) return {};
    uint16_t serviceId = static_cast<uint16_t>((section[3] << 8) | section[4]);
    uint8_t version = (section[5] >> 1) & 0x1F;
    ByteView area = viewOf(section + sectionHeaderBytes,
                           static_cast<size_t>(length) - sectionHeaderBytes - sectionCrcBytes);
    EventHeader event{};
    // Each event's seen-event slot is asked for one event ahead, so that its
    // cache miss overlaps the work on the event before it.
    if (area.left >= 2) prefetchSeenVersion(serviceId, nextEventId(area));
    while (hasBytes(area) && takeEvent(area, event)) {
        if (area.left >= 2) prefetchSeenVersion(serviceId, nextEventId(area));
        if (!takeSeenEvent(serviceId, event.eventId, version)) return {};
        if (!handleEvent(serviceId, event)) return {};
    }
    return {};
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
