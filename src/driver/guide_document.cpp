// SPDX-License-Identifier: GPL-2.0-or-later
// The document at the end of the run: the window's clock, the selection of the
// stored programmes, the merged channel elements and the programmes in order.
#include "driver/guide_document.h"

#include "channels/channel_merge.h"
#include "driver/driver.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "events/event_time.h"
#include "events/recording_clock.h"
#include "input/section_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

// A recording whose clocks all disagree with its events: which "now" the
// window counts from instead.
void reportPassedOverClock(RunState& run, const WindowClock& chosen) {
    const RunSettings& settings = run.context.settings;
    if (run.clock.count == 0 || chosen.source == ClockSource::Recording || settings.quiet) return;
    char passed[64], now[64];
    int32_t shift = settings.timeOffsetHours * 3600;
    formatEventTime(run.times, passed, programmeTimeFormat, run.clock.candidates[0], shift);
    formatEventTime(run.times, now, programmeTimeFormat, chosen.now, shift);
    const char* from = chosen.source == ClockSource::PresentEvent ? "the start of its present event"
                                                                  : "the system clock";
    fprintf(stderr,
            "%s: the recording's clock (%s) does not agree with its events: the date window "
            "counts from %s, %s\n",
            settings.programName, passed, from, now);
}

// The start times a programme may have: the grabber's days counted from the
// window's "now", else the window the settings give (every start).
ProgrammeWindow programmeWindowAt(const RunSettings& settings, time_t now) {
    if (settings.daysAsked) return grabberWindow(settings, now);
    return {settings.programmeWindowStart, settings.programmeWindowEnd};
}

bool isInWindow(const ProgrammeWindow& window, time_t start) {
    return start >= window.start && start < window.end;
}

// Keeps the entries that the date window (unless -d) and the days asked for let
// through, in place. A titled event left out for the window is counted invalid,
// and apart for the hint, as is one outside the days; with -d there is no
// window, and it is a programme.
void applyWindow(RunState& run, time_t now, ServiceSet& services) {
    RunContext& context = run.context;
    const RunSettings& settings = context.settings;
    RunCounters& counters = context.counters;
    GuideStore& store = run.store;
    const ProgrammeWindow window = programmeWindowAt(settings, now);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < store.count; ++i) {
        const StoredProgramme entry = store.entries[i];
        if (settings.skipInvalidDates && isOutsideDateWindowAt(storedStop(entry), now)) {
            counters.invalidCount += 1;
            counters.outsideWindowCount += 1;
            continue;
        }
        if (!isInWindow(window, storedStart(entry))) {
            counters.outsideWindowCount += 1;
            continue;
        }
        store.entries[kept++] = entry;
        addService(services, identityServiceId(entry.identity));
    }
    store.count = kept;
    counters.programmeCount = static_cast<int32_t>(kept);
}

// The services with programmes by service_id, so that their elements do not
// depend on the order in which the input gave them.
void orderServices(ChannelRoster& roster, const ServiceSet& services) {
    for (uint32_t serviceId = 0; serviceId <= 0xFFFF; ++serviceId)
        if (hasService(services, static_cast<uint16_t>(serviceId)))
            addInOrder(roster.withProgrammes, static_cast<uint16_t>(serviceId));
}

// The grabber declares only the channels with a programme in its document.
void writeChannelElements(RunState& run) {
    RunContext& context = run.context;
    // Every service with programmes gets its place below; none is left unset.
    memset(run.roster.rank, 0, sizeof run.roster.rank);
    const ChannelSources sources{run.listed, run.services, run.roster.withProgrammes, false};
    writeMergedChannels(sources, {run.document.out, run.texts, run.channels, run.roster.declared,
                                  StopSignal{context.stopRequested}, run.roster.rank,
                                  context.settings.channelsWithProgrammesOnly});
}

// By channel in the order of the elements, by start, by event_id, and the
// versions of one event (-u) in the order they came, which is the order of
// their texts in the store.
void sortProgrammes(GuideStore& store, const uint32_t* rank) {
    std::sort(store.entries, store.entries + store.count,
              [rank](const StoredProgramme& a, const StoredProgramme& b) {
                  uint32_t rankA = rank[identityServiceId(a.identity)];
                  uint32_t rankB = rank[identityServiceId(b.identity)];
                  if (rankA != rankB) return rankA < rankB;
                  if (storedStart(a) != storedStart(b)) return storedStart(a) < storedStart(b);
                  uint16_t eventA = identityEventId(a.identity),
                           eventB = identityEventId(b.identity);
                  if (eventA != eventB) return eventA < eventB;
                  return storedOffset(a) < storedOffset(b);
              });
}

} // namespace

void selectGuide(RunState& run) {
    WindowClock chosen = chooseWindowClock(run.clock, run.store, run.context.startTime);
    run.context.windowNow = chosen.now;
    reportPassedOverClock(run, chosen);
    ServiceSet services;
    applyWindow(run, chosen.now, services);
    orderServices(run.roster, services);
}

// A channel list that the configuration names and that is missing is named
// with the reason; a missing channels.conf is noted only when the stream has
// no SDT to name the channels either.
void reportMissingChannelList(RunState& run) {
    RunContext& context = run.context;
    const RunSettings& settings = context.settings;
    if (run.listed.reading != FileReading::Absent || settings.quiet) return;
    if (settings.channelListNamed) {
        closeStatusLine(context);
        fprintf(stderr, "%s: channel list %s: %s\n", settings.programName, settings.channelListPath,
                strerror(run.listed.openError));
    } else if (!serviceTableSeen(run.services)) {
        closeStatusLine(context);
        fprintf(stderr, "No [cst]zap %s to produce channel info\n", settings.channelListPath);
    }
}

bool writeGuide(RunState& run) {
    OutputBuffer& out = run.document.out;
    writeDocumentHead(out);
    writeChannelElements(run);
    sortProgrammes(run.store, run.roster.rank);
    return writeStoredProgrammes(run.store, run.store.entries, run.store.count, out);
}

// In the words of the interface the run was started under: nightjar's -d, or
// the grabber's days and its "dates" key.
void reportGuideEnd(RunState& run) {
    const RunSettings& settings = run.context.settings;
    const RunCounters& counters = run.context.counters;
    if (counters.programmeCount > 0 || counters.outsideWindowCount == 0) return;
    int32_t count = counters.outsideWindowCount;
    char now[256];
    formatEventTime(run.times, now, programmeTimeFormat, run.context.windowNow,
                    settings.timeOffsetHours * 3600);
    if (!settings.grabber)
        fprintf(stderr,
                "%d events lie outside the date window (a day back to 14 days ahead of %s); -d "
                "writes them\n",
                count, now);
    else if (settings.daysAsked)
        fprintf(stderr,
                "%d events lie outside the days asked for (--offset %d%s%.0d, counted from %s); "
                "\"dates = all\" in the configuration writes every event\n",
                count, settings.offsetDays, settings.days > 0 ? " --days " : "", settings.days,
                now);
    else
        fprintf(stderr,
                "%d events lie outside the date window (a day back to 14 days ahead of %s); "
                "\"dates = all\" in the configuration writes them\n",
                count, now);
}

// Local midnight by the calendar, so a day of a change to or from summer time
// holds its 23 or 25 hours.
ProgrammeWindow programmeWindowOf(time_t now, int32_t offsetDays, int32_t days) {
    struct tm today {};
    localtime_r(&now, &today);
    struct tm first = today;
    first.tm_mday += offsetDays;
    first.tm_hour = first.tm_min = first.tm_sec = 0;
    first.tm_isdst = -1;
    ProgrammeWindow window{mktime(&first), std::numeric_limits<time_t>::max()};
    if (days > 0) {
        struct tm after = today;
        after.tm_mday += offsetDays + days;
        after.tm_hour = after.tm_min = after.tm_sec = 0;
        after.tm_isdst = -1;
        window.end = mktime(&after);
    }
    return window;
}

ProgrammeWindow grabberWindow(const RunSettings& settings, time_t now) {
    if (!settings.daysAsked)
        return {std::numeric_limits<time_t>::min(), std::numeric_limits<time_t>::max()};
    return programmeWindowOf(now, settings.offsetDays, settings.days);
}
