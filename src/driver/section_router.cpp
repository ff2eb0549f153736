// SPDX-License-Identifier: GPL-2.0-or-later
// The router: a table of (PID, table_id range, handler) that chooses what takes
// each sound section, and the hold of event sections until the SDT is settled,
// so that the channel elements come before the first programme.
#include "driver/section_router.h"

#include "bytes/byte_view.h"
#include "channels/service_names.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "events/schedule_bitmaps.h"
#include "input/event_source.h"
#include "input/section_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

// The hold ends at the latest when this many bytes of sections are held, or,
// on a source that can go quiet, this long after its first section.
constexpr size_t holdLimitBytes = size_t{16} << 20;
constexpr long long holdLimitMs = 10000;

// The walk of a section's events; false when the seen-event index ran out of
// memory, which ends the run. With timerByEvents (the bitmaps cannot tell
// whether the section is new: past their bounds), a new event restarts the
// no-data timer instead.
bool walkEventSection(RunState& run, const uint8_t* section, int32_t length, bool timerByEvents) {
    RunContext& context = run.context;
    const EventWalkContext walkContext{context.settings, context.counters, run.seen, run.times,
                                       run.channels,     run.document.out, run.texts};
    EventWalk walk = parseEventSection(walkContext, section, length);
    if (timerByEvents && (walk.newEvents > 0 || walk.writtenUpdates > 0)) restartTimer(context);
    if (walk.outOfMemory) context.endRequested = true;
    return !walk.outOfMemory;
}

// The channel elements of the services found, then the held sections in the
// order they came (all of them, also when the run is ending: a complete schedule
// ends it while they wait); the no-data timer counts from here.
void releaseHold(RunState& run) {
    EventHold& hold = run.hold;
    if (!hold.waiting) return;
    hold.waiting = false;
    run.context.waitDeadlineMs = 0;
    writeServiceChannels(run.services, run.document.out, run.channels);
    size_t at = 0;
    bool walking = true;
    while (at < hold.held && walking) {
        int32_t length = sectionTotalLength(hold.bytes + at);
        walking = walkEventSection(run, hold.bytes + at, length, false);
        at += static_cast<size_t>(length);
    }
    free(hold.bytes);
    hold = EventHold{};
    restartTimer(run.context);
}

// Keeps a copy of the section; a hold that cannot grow ends at once.
bool holdSection(EventHold& hold, const uint8_t* section, int32_t length) {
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

// The first section of a source that carries an SDT starts the hold's clock;
// a source without one (a section stream) has nothing to wait for.
void startHold(RunState& run) {
    EventHold& hold = run.hold;
    hold.started = true;
    if (!run.context.sourceCarriesServices) {
        hold.waiting = false;
        return;
    }
    pauseTimer();
    if (run.context.sourceIsLive) run.context.waitDeadlineMs = monotonicMs() + holdLimitMs;
}

// The status line's figure of the schedule.
int32_t schedulePercentOf(const ScheduleBitmaps& bitmaps) {
    if (bitmaps.overflowed) return scheduleShareNotFollowed;
    return scheduleKnown(bitmaps) ? scheduleShare(bitmaps) : scheduleShareUnknown;
}

// A live run ends once its schedule is complete; while the hold waits for the
// SDT, not before the names are settled (or the hold's limits end it), since
// the end would cut them short.
void endIfComplete(RunState& run) {
    RunContext& context = run.context;
    if (!context.sourceIsLive || run.hold.waiting) return;
    if (context.scheduleCompleted || !scheduleComplete(run.schedule)) return;
    context.scheduleCompleted = true;
    context.completedAfterMs = monotonicMs() - context.startMs;
    context.endRequested = true;
}

// Records the section in the schedule's bitmaps. A new section restarts the
// no-data timer (not while the hold has it paused). Whether the section's events
// must restart the timer instead, when the bitmaps cannot tell.
bool followSchedule(RunState& run, const uint8_t* section, int32_t length) {
    EventSectionHeader header;
    if (!readEventSectionHeader(section, length, header)) return true;
    SectionNews news = takeScheduleSection(run.schedule, header);
    run.context.counters.schedulePercent = schedulePercentOf(run.schedule);
    if (news == SectionNews::New && !run.hold.waiting) restartTimer(run.context);
    endIfComplete(run);
    return news == SectionNews::Unknown;
}

// The hold ends before the end of the input: the run goes on, or ends here when
// its schedule is complete already.
void releaseHoldEarly(RunState& run) {
    releaseHold(run);
    endIfComplete(run);
}

void onHoldDeadline(void* target) {
    releaseHoldEarly(*static_cast<RunState*>(target));
}

void takeEventSection(RunState& run, const uint8_t* section, int32_t length) {
    EventHold& hold = run.hold;
    bool timerByEvents = followSchedule(run, section, length);
    if (!hold.waiting) {
        walkEventSection(run, section, length, timerByEvents);
        return;
    }
    if (holdSection(hold, section, length)) {
        if (hold.held >= holdLimitBytes) releaseHoldEarly(run);
        return;
    }
    releaseHoldEarly(run);
    walkEventSection(run, section, length, timerByEvents);
}

void flagService(void* target, const ServiceEitFlags& flags) {
    flagScheduleService(*static_cast<ScheduleBitmaps*>(target), flags.serviceId,
                        flags.transportStreamId, flags.originalNetworkId, flags.schedule,
                        flags.presentFollowing);
}

void takeServiceTable(RunState& run, const uint8_t* section, int32_t length) {
    // The services of the actual transport stream with EIT flags must be met
    // before the schedule is complete.
    if (peekU8(viewOf(section, static_cast<size_t>(length)), 0) == 0x42)
        visitServiceFlags(section, length, flagService, &run.schedule);
    if (!run.hold.waiting) return; // the channel list is written: later names add nothing
    takeServiceSection(run.services, run.texts, section, length);
    if (serviceTableSettled(run.services)) releaseHoldEarly(run);
}

using SectionHandler = void (*)(RunState& run, const uint8_t* section, int32_t length);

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

void startSectionRouting(RunState& run) {
    run.hold.waiting = run.context.readServiceNames;
    resetScheduleBitmaps(run.schedule, static_cast<uint8_t>(run.context.settings.tableIdFilter),
                         static_cast<uint8_t>(run.context.settings.tableIdMask));
    run.context.counters.schedulePercent = scheduleShareUnknown;
    run.context.sink.deliver = routeSection;
    run.context.sink.deadline = onHoldDeadline;
    run.context.sink.target = &run;
}

void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length) {
    RunState& run = *static_cast<RunState*>(target);
    if (length < 3) return;
    if (run.hold.waiting && !run.hold.started) startHold(run);
    // The table_id chooses the handler, which reads the section's header.
    uint8_t tableId = peekU8(viewOf(section, static_cast<size_t>(length)), 0);
    if (SectionHandler handler = handlerFor(pid, tableId)) handler(run, section, length);
}

void finishSectionRouting(RunState& run) {
    releaseHold(run);
}

bool hasSectionHandler(uint16_t pid, uint8_t tableId) {
    return handlerFor(pid, tableId) != nullptr;
}
