// SPDX-License-Identifier: GPL-2.0-or-later
// The router: a table of (PID, table_id range, handler) that chooses what takes
// each sound section, and the live end: a complete schedule, no news for the
// wait that the timeout and the carousel's round give, or --max-time.
#include "driver/section_router.h"

#include "bytes/byte_view.h"
#include "channels/service_names.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "events/event_time.h"
#include "events/recording_clock.h"
#include "events/schedule_bitmaps.h"
#include "input/event_source.h"
#include "input/section_reader.h"

namespace {

// The walk of a section's events into the store; the run ends when the
// seen-event index or the store ran out of room. True when an event was new or
// an update was taken: news for the timer where the bitmaps cannot tell.
bool walkEventSection(RunState& run, const EventSectionHeader& header) {
    RunContext& context = run.context;
    const EventWalkContext walkContext{context.settings, context.counters, run.seen,
                                       run.times,        run.channels,     run.store,
                                       run.texts,        context.windowNow};
    EventWalk walk = walkSectionEvents(walkContext, header);
    if (walk.outOfMemory) requestEnd(context, RunEnd::OutOfRoom);
    return walk.newEvents > 0 || walk.writtenUpdates > 0 || walk.replacements > 0;
}

// The status line's figure of the schedule; it never goes back (a newly met
// sub-table raises what is expected, not what was shown), and reaches 100 only
// when the schedule is complete.
void updateSchedulePercent(RunCounters& counters, const ScheduleBitmaps& bitmaps) {
    int32_t share = scheduleShareUnknown;
    if (bitmaps.overflowed)
        share = scheduleShareNotFollowed;
    else if (scheduleKnown(bitmaps))
        share = scheduleShare(bitmaps);
    if (share >= 0 && counters.schedulePercent > share) return;
    counters.schedulePercent = share;
}

// A live run ends once its schedule is complete and, where the source carries
// an SDT, the SDT is settled too: the names would be cut short otherwise.
void endIfComplete(RunState& run) {
    RunContext& context = run.context;
    if (!context.source.live || context.end == RunEnd::ScheduleComplete ||
        !scheduleComplete(run.schedule))
        return;
    if (context.source.carriesServices && !serviceTableSettled(run.services)) return;
    context.completedAfterMs = monotonicMs() - context.startMs;
    requestEnd(context, RunEnd::ScheduleComplete);
}

// The round of the carousel: from when its reference section first came to when
// it came again.
void timeTheRound(RunContext& context, const ScheduleBitmaps& bitmaps, uint32_t referencesBefore,
                  bool turnedBefore, long long now) {
    if (bitmaps.referenceChanges != referencesBefore) {
        context.referenceMs = now;
        context.cycleMs = 0;
    } else if (bitmaps.turned && !turnedBefore) {
        context.cycleMs = now - context.referenceMs;
    }
}

// How long a live run waits for news while its schedule is incomplete: the
// longer of the timeout and one and a half rounds of the carousel (while the
// round is not known, the time since its reference first came stands for it).
long long newsWaitMs(const RunContext& context, long long now) {
    long long round = context.cycleMs;
    if (round == 0 && context.referenceMs != 0) round = now - context.referenceMs;
    long long timeout = static_cast<long long>(context.source.timeoutSeconds) * 1000;
    return timeout > round * 3 / 2 ? timeout : round * 3 / 2;
}

// The limits of a live run, looked at with each event section: --max-time, and
// the wait for news. The timer itself counts a quiet source alone.
void checkLiveLimits(RunState& run, long long now) {
    RunContext& context = run.context;
    const RunSettings& settings = context.settings;
    if (settings.maxTimeSeconds > 0 &&
        now - context.startMs >= static_cast<long long>(settings.maxTimeSeconds) * 1000) {
        requestEnd(context, RunEnd::MaxTime);
    }
    if (context.source.timeoutSeconds <= 0 || context.end == RunEnd::ScheduleComplete) return;
    if (now - context.lastNewsMs >= newsWaitMs(context, now)) {
        requestEnd(context, RunEnd::NoNews);
    }
}

// Records the section in the schedule's bitmaps and walks its events, both from
// its header read once. Whether it is news: a new section, or where the bitmaps
// cannot tell, one with new events. The sound EIT sections are counted: a run
// that met none has no guide to give.
void takeEventSection(RunState& run, const uint8_t* section, int32_t length) {
    RunContext& context = run.context;
    context.counters.eitSectionCount += 1;
    ScheduleBitmaps& bitmaps = run.schedule;
    EventSectionHeader header;
    SectionNews news = SectionNews::Unknown;
    uint32_t references = bitmaps.referenceChanges;
    bool turned = bitmaps.turned;
    bool read = readEventSectionHeader(section, length, header);
    if (read) news = takeScheduleSection(bitmaps, header);
    updateSchedulePercent(context.counters, bitmaps);
    bool newEvents = read && walkEventSection(run, header);
    if (!context.source.live) return;
    long long now = monotonicMs();
    timeTheRound(context, bitmaps, references, turned, now);
    if (news == SectionNews::New || (news == SectionNews::Unknown && newEvents))
        context.lastNewsMs = now;
    restartTimer(context); // a section came: the source is not quiet
    endIfComplete(run);
    checkLiveLimits(run, now);
}

struct FlagTarget {
    ScheduleBitmaps& bitmaps;
    ScheduleRange range;
};

void flagService(void* target, const ServiceEitFlags& flags) {
    FlagTarget& flagged = *static_cast<FlagTarget*>(target);
    flagScheduleService(flagged.bitmaps, flags.serviceId, flags.transportStreamId,
                        flags.originalNetworkId, flags.schedule, flags.presentFollowing,
                        flagged.range);
}

// The services of every SDT with EIT flags must be met before the schedule is
// complete; their names wait for the channel list at the end.
void takeServiceTable(RunState& run, const uint8_t* section, int32_t length) {
    bool actual = peekU8(viewOf(section, static_cast<size_t>(length)), 0) == 0x42;
    FlagTarget target{run.schedule, actual ? ScheduleRange::Actual : ScheduleRange::Other};
    visitServiceFlags(section, length, flagService, &target);
    updateSchedulePercent(run.context.counters, run.schedule);
    if (run.services.services.nameBytes < serviceNameLimitBytes)
        takeServiceSection(run.services, run.texts, section, length);
    endIfComplete(run);
}

// A recording's TDT and TOT times are candidates for its clock, chosen at the
// end against its events; the first one is "now" for the counts meanwhile.
void takeTimeTable(RunState& run, const uint8_t* section, int32_t length) {
    RunContext& context = run.context;
    time_t utc = 0;
    if (!readBroadcastTime(section, length, utc)) return;
    if (run.clock.count == 0) context.windowNow = utc;
    noteClockCandidate(run.clock, utc);
    if (clockCandidatesFull(run.clock)) context.clockSettled = true;
}

// A wait for input reached the run's deadline: --max-time.
void onDeadline(void* target) {
    RunContext& context = static_cast<RunState*>(target)->context;
    requestEnd(context, RunEnd::MaxTime);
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
    RunContext& context = run.context;
    resetScheduleBitmaps(run.schedule, context.source.tableIdFilter, context.source.tableIdMask);
    context.counters.schedulePercent = scheduleShareUnknown;
    context.sink.deliver = routeSection;
    context.sink.deadline = onDeadline;
    context.sink.target = &run;
    context.lastNewsMs = monotonicMs();
    // With the timer running, a quiet source ends by it and a busy one meets
    // --max-time at a section; without it, a wait meets --max-time itself.
    if (context.source.live && context.settings.maxTimeSeconds > 0 &&
        context.source.timeoutSeconds <= 0)
        context.waitDeadlineMs =
            context.startMs + static_cast<long long>(context.settings.maxTimeSeconds) * 1000;
}

void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length) {
    RunState& run = *static_cast<RunState*>(target);
    if (length < 3) return;
    // The table_id chooses the handler, which reads the section's header.
    uint8_t tableId = peekU8(viewOf(section, static_cast<size_t>(length)), 0);
    if (SectionHandler handler = handlerFor(pid, tableId)) handler(run, section, length);
}

bool hasSectionHandler(uint16_t pid, uint8_t tableId) {
    return handlerFor(pid, tableId) != nullptr;
}
