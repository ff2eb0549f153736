// SPDX-License-Identifier: GPL-2.0-or-later
// The router: a table of (PID, table_id range, handler) that chooses what takes
// each sound section, and the hold of event sections until the channel list is
// known, so that the channel elements come before the first programme.
#include "driver/section_router.h"

#include "bytes/byte_view.h"
#include "channels/service_names.h"
#include "driver/channel_pass.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "events/event_time.h"
#include "events/schedule_bitmaps.h"
#include "input/crc32.h"
#include "input/event_source.h"
#include "input/section_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

uint16_t sectionServiceId(const uint8_t* section, int32_t length) {
    ByteView view = viewOf(section, static_cast<size_t>(length));
    return static_cast<uint16_t>((peekU8(view, 3) << 8) | peekU8(view, 4));
}

// The walk of a section's events; false when the seen-event index ran out of
// memory, which ends the run. With timerByEvents (the bitmaps cannot tell
// whether the section is new: past their bounds), a new event restarts the
// no-data timer instead.
bool walkEventSection(RunState& run, const uint8_t* section, int32_t length, bool timerByEvents) {
    RunContext& context = run.context;
    const EventWalkContext walkContext{context.settings, context.counters, run.seen,
                                       run.times,        run.channels,     run.document.out,
                                       run.texts,        context.windowNow};
    EventWalk walk = parseEventSection(walkContext, section, length);
    if (timerByEvents && (walk.newEvents > 0 || walk.writtenUpdates > 0)) restartTimer(context);
    if (walk.outOfMemory) context.endRequested = true;
    if (walk.programmes > 0) noteWrittenProgramme(run, sectionServiceId(section, length));
    return !walk.outOfMemory;
}

// What the hold keeps: the sections, and the SDT's names beside them.
size_t heldBytes(const RunState& run) {
    return run.hold.held + run.services.services.nameBytes;
}

// The channel elements of the services found, then the held sections in the
// order they came (all of them, also when the run is ending: a complete
// schedule ends it while they wait); the no-data timer that the hold paused
// counts from here. The date window's now is fixed first: the held sections
// tell which services have programmes in it.
void releaseHold(RunState& run) {
    EventHold& hold = run.hold;
    if (!hold.waiting) return;
    RunContext& context = run.context;
    context.waitDeadlineMs = 0;
    context.clockWanted = false;
    fixWindowClock(context);
    for (size_t at = 0; at < hold.held;) {
        int32_t length = sectionTotalLength(hold.bytes + at);
        noteProgrammeService(run, hold.bytes + at, length);
        at += static_cast<size_t>(length);
    }
    settleChannelList(run);
    size_t at = 0;
    bool walking = true;
    while (at < hold.held && walking) {
        int32_t length = sectionTotalLength(hold.bytes + at);
        walking = walkEventSection(run, hold.bytes + at, length, false);
        at += static_cast<size_t>(length);
    }
    bool timerPaused = hold.started;
    free(hold.bytes);
    hold = EventHold{};
    if (timerPaused) restartTimer(context);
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

// The first section starts the hold's clock on a source that can go quiet. A
// source in memory without an SDT (a test's or a fuzz input's sections, which
// no first pass looked at) has nothing to wait for.
void startHold(RunState& run) {
    EventHold& hold = run.hold;
    RunContext& context = run.context;
    hold.started = true;
    if (!context.sourceCarriesServices && !context.sourceIsLive) {
        hold.waiting = false;
        return;
    }
    if (context.settings.timeoutSeconds > 0) pauseTimer();
    if (context.sourceIsLive) context.waitDeadlineMs = monotonicMs() + holdLimitMs;
}

// A first pass hands the sections on before their CRC is tested: a section
// whose content is read is tested first.
bool isSound(const uint8_t* section, int32_t length) {
    return sectionCrc32(section, static_cast<size_t>(length)) == 0;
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
    if (run.context.firstPass) {
        // The service of a section that already has programmes needs no look.
        uint16_t serviceId = sectionServiceId(section, length);
        if (!hasService(run.roster.withProgrammes.set, serviceId) && isSound(section, length))
            noteProgrammeService(run, section, length);
        return;
    }
    EventHold& hold = run.hold;
    bool timerByEvents = followSchedule(run, section, length);
    if (!hold.waiting) {
        walkEventSection(run, section, length, timerByEvents);
        return;
    }
    if (holdSection(hold, section, length)) {
        if (heldBytes(run) >= holdLimitBytes) releaseHoldEarly(run);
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

// The names count into the hold's limit; on a first pass, the names beyond it
// are not kept. A recording's hold also waits for its clock.
void takeServiceTable(RunState& run, const uint8_t* section, int32_t length) {
    // The services of the actual transport stream with EIT flags must be met
    // before the schedule is complete. The schedule is the second pass's, as
    // are the event sections it counts.
    bool actual = peekU8(viewOf(section, static_cast<size_t>(length)), 0) == 0x42;
    if (actual && !run.context.firstPass)
        visitServiceFlags(section, length, flagService, &run.schedule);
    if (!run.hold.waiting) return; // the channel list is written: later names add nothing
    if (run.services.services.nameBytes >= holdLimitBytes) return;
    if (run.context.firstPass && !isSound(section, length)) return;
    takeServiceSection(run.services, run.texts, section, length);
    if (run.context.firstPass) return;
    if (heldBytes(run) >= holdLimitBytes ||
        (serviceTableSettled(run.services) && !run.context.clockWanted))
        releaseHoldEarly(run);
}

// The first TDT or TOT time of a recording is "now" for the date window.
void takeTimeTable(RunState& run, const uint8_t* section, int32_t length) {
    RunContext& context = run.context;
    time_t utc = 0;
    if (!context.clockWanted || !readBroadcastTime(section, length, utc)) return;
    context.clockWanted = false;
    context.windowNow = utc;
    if (context.firstPass)
        settlePendingStops(run);
    else if (run.hold.waiting && serviceTableSettled(run.services))
        releaseHoldEarly(run);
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
    {timeTablePid, 0x70, 0x70, takeTimeTable},       // time_date_section (TDT)
    {timeTablePid, 0x73, 0x73, takeTimeTable},       // time_offset_section (TOT)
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

void settleChannelList(RunState& run) {
    run.hold.waiting = false;
    writeChannelElements(run);
}

void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length) {
    RunState& run = *static_cast<RunState*>(target);
    if (length < 3) return;
    if (run.hold.waiting && !run.hold.started && !run.context.firstPass) startHold(run);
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
