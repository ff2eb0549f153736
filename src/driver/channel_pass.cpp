// SPDX-License-Identifier: GPL-2.0-or-later
// The channel list of a run: the first pass over a regular file, the services
// with programmes it collects, the recording's clock, and the merged elements.
#include "driver/channel_pass.h"

#include "channels/channel_merge.h"
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "events/event_section.h"
#include "events/event_time.h"
#include "input/section_reader.h"

#include <cstdio>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Keeps the event for the clock. False when the events that wait reach the
// hold's limit: the clock is then no longer waited for.
bool pendStop(RunState& run, uint16_t serviceId, time_t stop) {
    FirstPass& pass = run.pass;
    if (pass.count == pass.room) {
        size_t room = pass.room == 0 ? 1024 : pass.room * 2;
        void* grown = room * sizeof(PendingStop) <= holdLimitBytes
                          ? realloc(pass.pending, room * sizeof(PendingStop))
                          : nullptr;
        if (grown == nullptr) {
            run.context.clockWanted = false;
            settlePendingStops(run);
            return false;
        }
        pass.pending = static_cast<PendingStop*>(grown);
        pass.room = room;
    }
    pass.pending[pass.count++] = PendingStop{stop, serviceId};
    return true;
}

bool isShownAt(const RunSettings& settings, time_t stop, time_t now) {
    return !settings.skipInvalidDates || !isOutsideDateWindowAt(stop, now);
}

} // namespace

time_t fixWindowClock(RunContext& context) {
    if (context.windowNow == 0) context.windowNow = time(nullptr);
    return context.windowNow;
}

void noteProgrammeService(RunState& run, const uint8_t* section, int32_t length) {
    ServiceOrder& services = run.roster.withProgrammes;
    ProgrammeScan scan = startProgrammeScan(section, length);
    if (!scan.valid || hasService(services.set, scan.serviceId)) return;
    RunContext& context = run.context;
    const RunSettings& settings = context.settings;
    EventTimes times{};
    while (nextProgrammeTimes(scan, run.times, settings.timeOffsetHours, times)) {
        if (!isInProgrammeWindow(settings, times.start)) continue;
        time_t stop = times.stop;
        if (settings.skipInvalidDates && context.clockWanted && pendStop(run, scan.serviceId, stop))
            continue;
        if (isShownAt(settings, stop, fixWindowClock(context))) {
            addInOrder(services, scan.serviceId);
            return;
        }
    }
}

void settlePendingStops(RunState& run) {
    FirstPass& pass = run.pass;
    time_t now = fixWindowClock(run.context);
    ServiceOrder& services = run.roster.withProgrammes;
    for (size_t i = 0; i < pass.count; ++i) {
        const PendingStop& pending = pass.pending[i];
        if (isShownAt(run.context.settings, pending.stop, now))
            addInOrder(services, pending.serviceId);
    }
    free(pass.pending);
    pass = FirstPass{};
}

// The input is read from where descriptor 0 stands, and put back there.
bool readFirstPass(RunState& run) {
    RunContext& context = run.context;
    off_t start = lseek(0, 0, SEEK_CUR);
    if (start < 0) return false;
    context.firstPass = true;
    readSectionStream(context, run.reader);
    context.firstPass = false;
    context.clockWanted = false;
    settlePendingStops(run);
    if (runShouldStop(context) || lseek(0, start, SEEK_SET) != start) return false;
    restartSectionReader(run.reader);
    return true;
}

// On a source that wrote its status line while the sections were held, the
// message takes a line of its own; the status line goes on below it with the
// next section, or at the end.
void writeChannelElements(RunState& run) {
    RunContext& context = run.context;
    const RunSettings& settings = context.settings;
    if (run.listed.reading == FileReading::Absent && !serviceTableSeen(run.services) &&
        !settings.quiet) {
        if (context.statusLineOpen) fputc('\n', stderr);
        context.statusLineOpen = false;
        fprintf(stderr, "No [cst]zap %s to produce channel info\n", settings.channelListPath);
    }
    const ChannelSources sources{run.listed, run.services, run.roster.withProgrammes,
                                 context.sourceIsLive};
    writeMergedChannels(sources, {run.document.out, run.texts, run.channels, run.roster.declared,
                                  StopSignal{context.stopRequested}});
    run.roster.written = true;
}

void noteWrittenProgramme(RunState& run, uint16_t serviceId) {
    ChannelRoster& roster = run.roster;
    if (roster.written && !hasService(roster.declared, serviceId))
        addService(roster.late, serviceId);
}

void reportChannelEnd(RunState& run) {
    const RunCounters& counters = run.context.counters;
    if (run.roster.late.count > 0)
        fprintf(stderr,
                "%u services have programmes but no channel element (met after the channel "
                "list)\n",
                run.roster.late.count);
    if (counters.programmeCount > 0 || counters.outsideWindowCount == 0) return;
    char now[256];
    formatEventTime(run.times, now, programmeTimeFormat, fixWindowClock(run.context));
    fprintf(stderr,
            "%d events lie outside the date window (a day back to 14 days ahead of %s); -d "
            "writes them\n",
            counters.outsideWindowCount, now);
}
