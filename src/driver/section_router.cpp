// SPDX-License-Identifier: GPL-2.0-or-later
// The router: a table of (PID, table_id range, handler) that chooses what takes
// each sound section, and the hold of event sections until the SDT is settled,
// so that the channel elements come before the first programme.
#include "driver/section_router.h"

#include "channels/service_names.h"
#include "events/event_section.h"
#include "input/event_source.h"
#include "input/section_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

// The hold ends at the latest when this many bytes of sections are held, or,
// on a source that can go quiet, this long after its first section.
constexpr size_t holdLimitBytes = size_t{16} << 20;
constexpr long long holdLimitMs = 10000;

struct EventHold {
    bool waiting = false; // service names are wanted and not settled yet
    bool started = false; // the first section has come
    uint8_t* bytes = nullptr;
    size_t held = 0;
    size_t room = 0;
};

EventHold hold;

void walkEventSection(RunContext& run, const uint8_t* section, int32_t length) {
    EventWalk walk = parseEventSection(section, length, run.settings, run.counters);
    if (walk.newEvents > 0 || walk.writtenUpdates > 0) restartTimer(run);
    if (walk.outOfMemory) run.endRequested = true;
}

// The channel elements of the services found, then the held sections in the
// order they came; the no-data timer counts from here.
void releaseHold(RunContext& run) {
    if (!hold.waiting) return;
    hold.waiting = false;
    run.waitDeadlineMs = 0;
    writeServiceChannels();
    size_t at = 0;
    while (at < hold.held && !run.endRequested) {
        int32_t length = sectionTotalLength(hold.bytes + at);
        walkEventSection(run, hold.bytes + at, length);
        at += static_cast<size_t>(length);
    }
    free(hold.bytes);
    hold = EventHold{};
    restartTimer(run);
}

// Keeps a copy of the section; a hold that cannot grow ends at once.
bool holdSection(const uint8_t* section, int32_t length) {
    size_t size = static_cast<size_t>(length);
    if (hold.held + size > hold.room) {
        size_t room = hold.room == 0 ? size_t{1} << 16 : hold.room * 2;
        while (room < hold.held + size)
            room *= 2;
        void* grown = realloc(hold.bytes, room);
        if (grown == nullptr) return false;
        hold.bytes = static_cast<uint8_t*>(grown);
        hold.room = room;
    }
    memcpy(hold.bytes + hold.held, section, size);
    hold.held += size;
    return true;
}

void onHoldDeadline(void* target) {
    releaseHold(*static_cast<RunContext*>(target));
}

// The first section of a source that carries an SDT starts the hold's clock;
// a source without one (a section stream) has nothing to wait for.
void startHold(RunContext& run) {
    hold.started = true;
    if (!run.sourceCarriesServices) {
        hold.waiting = false;
        return;
    }
    pauseTimer();
    if (run.sourceIsLive) run.waitDeadlineMs = monotonicMs() + holdLimitMs;
}

void takeEventSection(RunContext& run, const uint8_t* section, int32_t length) {
    if (!hold.waiting) {
        walkEventSection(run, section, length);
        return;
    }
    if (holdSection(section, length)) {
        if (hold.held >= holdLimitBytes) releaseHold(run);
        return;
    }
    releaseHold(run);
    walkEventSection(run, section, length);
}

void takeServiceTable(RunContext& run, const uint8_t* section, int32_t length) {
    if (!hold.waiting) return; // the channel list is written: later names add nothing
    takeServiceSection(section, length);
    if (serviceTableSettled()) releaseHold(run);
}

using SectionHandler = void (*)(RunContext& run, const uint8_t* section, int32_t length);

struct SectionRoute {
    uint16_t pid;
    uint8_t firstTableId;
    uint8_t lastTableId;
    SectionHandler handler;
};

constexpr SectionRoute sectionRoutes[] = {
    {eventTablePid, 0x4E, 0x6F, takeEventSection},   // event_information_section
    {serviceTablePid, 0x42, 0x42, takeServiceTable}, // SDT, actual transport stream
    {serviceTablePid, 0x46, 0x46, takeServiceTable}, // SDT, other transport streams
};

SectionHandler handlerFor(uint16_t pid, uint8_t tableId) {
    for (const SectionRoute& route : sectionRoutes)
        if (route.pid == pid && tableId >= route.firstTableId && tableId <= route.lastTableId)
            return route.handler;
    return nullptr;
}

} // namespace

void resetSectionRouter(RunContext& run) {
    free(hold.bytes);
    hold = EventHold{};
    hold.waiting = run.readServiceNames;
    resetServiceNames();
    run.sink.deliver = routeSection;
    run.sink.deadline = onHoldDeadline;
    run.sink.target = &run;
}

void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length) {
    RunContext& run = *static_cast<RunContext*>(target);
    if (length < 3) return;
    if (hold.waiting && !hold.started) startHold(run);
    if (SectionHandler handler = handlerFor(pid, section[0])) handler(run, section, length);
}

void finishSectionRouting(RunContext& run) {
    releaseHold(run);
}

bool hasSectionHandler(uint16_t pid, uint8_t tableId) {
    return handlerFor(pid, tableId) != nullptr;
}
