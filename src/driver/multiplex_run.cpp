// SPDX-License-Identifier: GPL-2.0-or-later
// A run over every multiplex of the channel list: the list's multiplexes, the
// frontend, the loop that tunes, locks and reads each one, the skip of a
// multiplex already whole, and the report of each.
#include "driver/multiplex_run.h"

#include "driver/driver.h"
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "events/schedule_bitmaps.h"
#include "input/event_source.h"
#include "input/section_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* tuningLayouts =
    "dvbv5-scan's (dvbv5), w_scan's or VDR's, or that of czap, tzap, szap or azap";

// The adapter the input path names (/dev/dvb/adapterN/...), else 0.
int32_t adapterOfInput(const RunSettings& settings) {
    int adapter = 0;
    if (settings.inputPath == nullptr ||
        sscanf(settings.inputPath, "/dev/dvb/adapter%d/", &adapter) != 1 || adapter < 0)
        return 0;
    return adapter;
}

// The multiplexes, or the message of a list that gives none; false after it.
bool readMultiplexes(RunState& run, const StopSignal& stop, bool& stopped) {
    const RunSettings& settings = run.context.settings;
    MultiplexList& list = run.multiplexes.list;
    MultiplexReading read = readMultiplexList(list, settings.channelListPath, stop);
    stopped = read == MultiplexReading::Stopped;
    if (read == MultiplexReading::Read || stopped) return true;
    if (read == MultiplexReading::Absent)
        fprintf(stderr,
                "%s: cannot read the channel list %s: --all-multiplexes tunes to the "
                "multiplexes it lists (dvbv5-scan writes one)\n",
                settings.programName, settings.channelListPath);
    else
        fprintf(stderr,
                "%s: %s carries no tuning parameters: --all-multiplexes needs a channel list "
                "in a layout that carries them: %s\n",
                settings.programName, settings.channelListPath, tuningLayouts);
    return false;
}

bool makeRecords(MultiplexRun& multiplexes) {
    uint32_t count = multiplexes.list.count;
    multiplexes.order = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
    multiplexes.outcomes = static_cast<MultiplexOutcome*>(calloc(count, sizeof(MultiplexOutcome)));
    if (multiplexes.order == nullptr || multiplexes.outcomes == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        multiplexes.order[i] = i;
        multiplexes.outcomes[i] = MultiplexOutcome{};
    }
    return true;
}

// The adapters of --adapter, or the one the input path names.
int32_t adaptersOf(const RunSettings& settings, int32_t* adapters) {
    if (settings.adapterCount == 0) {
        adapters[0] = adapterOfInput(settings);
        return 1;
    }
    for (int32_t i = 0; i < settings.adapterCount; ++i)
        adapters[i] = settings.adapters[i];
    return settings.adapterCount;
}

// Each frontend, or the message of one that cannot be had; all are opened
// before the run goes on, so a busy or missing one ends it before it starts.
bool openFrontends(RunState& run) {
    const RunSettings& settings = run.context.settings;
    MultiplexRun& multiplexes = run.multiplexes;
    int32_t adapters[maxTuningAdapters];
    int32_t count = adaptersOf(settings, adapters);
    for (int32_t i = 0; i < count; ++i) {
        Tuner& tuner = multiplexes.tuners[i];
        TunerOpen opened = openTuner(tuner, adapters[i]);
        multiplexes.tunerCount = i + 1;
        if (opened == TunerOpen::Opened) continue;
        if (opened == TunerOpen::Failed)
            fprintf(stderr, "%s: cannot open %s for tuning: %s\n", settings.programName,
                    tuner.frontendPath, strerror(errno));
        else if (opened == TunerOpen::Busy)
            fprintf(stderr,
                    "%s: %s is busy: another program tunes that card (a TV server, a zap "
                    "tool); stop it, or give --adapter another card\n",
                    settings.programName, tuner.frontendPath);
        else
            fprintf(stderr,
                    "%s: no DVB frontend %s: is the card plugged in and its driver loaded? "
                    "--adapter N tunes another card\n",
                    settings.programName, tuner.frontendPath);
        return false;
    }
    multiplexes.tuner = &multiplexes.tuners[0];
    return true;
}

// Every service the list places on the multiplex has its schedule whole from
// what the multiplexes before gave. Not with -n, -m or -p: their table set is
// not the whole schedule.
bool alreadyWhole(const RunState& run, const Multiplex& multiplex) {
    if (run.context.settings.tableIdMask != 0) return false;
    for (uint32_t i = 0; i < multiplex.serviceCount; ++i)
        if (!serviceScheduleWhole(run.schedule, multiplex.services[i])) return false;
    return multiplex.serviceCount > 0;
}

// How many of the multiplex's services some EIT has shown so far, whole or not.
uint32_t servicesMet(const RunState& run, const Multiplex& multiplex) {
    uint32_t met = 0;
    const ScheduleBitmaps& bitmaps = run.schedule;
    for (uint32_t i = 0; i < multiplex.serviceCount; ++i)
        for (uint32_t s = 0; s < bitmaps.serviceCount; ++s)
            if (bitmaps.services[s].serviceId == multiplex.services[i]) {
                met += 1;
                break;
            }
    return met;
}

// After each multiplex, those still to come are put in order: a multiplex
// whose services no EIT has shown yet first (it must be tuned, and it may be
// the one that carries the others' EIT), one whose services the multiplexes
// read so far showed in part after it, since another's EIT may still make it
// whole; the list's order otherwise.
} // namespace

void orderRemaining(RunState& run, uint32_t from) {
    MultiplexRun& multiplexes = run.multiplexes;
    uint32_t count = multiplexes.list.count;
    for (uint32_t i = from + 1; i < count; ++i) {
        uint32_t moving = multiplexes.order[i];
        bool unmet = servicesMet(run, multiplexes.list.entries[moving]) == 0;
        uint32_t at = i;
        while (at > from + 1 && unmet &&
               servicesMet(run, multiplexes.list.entries[multiplexes.order[at - 1]]) > 0) {
            multiplexes.order[at] = multiplexes.order[at - 1];
            at -= 1;
        }
        multiplexes.order[at] = moving;
    }
}

void labelOf(const MultiplexRun& multiplexes, uint32_t position, char* text, size_t size) {
    char where[32];
    describeMultiplex(multiplexes.list.entries[multiplexes.order[position]], where, sizeof where);
    snprintf(text, size, "mux %u/%u %s", position + 1, multiplexes.list.count, where);
}

namespace {

// A fresh start of the live rules for this multiplex: its own timer and
// --max-time, its own carousel round (of the EIT and of the SDT), and its
// schedule complete only once its own sections have come round.
void startMultiplexRead(RunState& run, uint32_t position) {
    RunContext& context = run.context;
    timerExpired = 0;
    context.end = RunEnd::None;
    context.startMs = monotonicMs();
    context.lastNewsMs = context.startMs;
    context.referenceMs = 0;
    context.cycleMs = 0;
    context.waitDeadlineMs = 0;
    restartScheduleCycle(run.schedule);
    restartServiceCarousel(run.services);
    restartSectionReader(run.reader);
    labelOf(run.multiplexes, position, context.statusLabel, sizeof context.statusLabel);
    demuxPathOf(run.multiplexes.tuner->adapter, run.multiplexes.demuxPath,
                sizeof run.multiplexes.demuxPath);
}

// With the timer off (-t below 0), a wait meets --max-time itself, as in a
// run on one device.
void armMaxTime(RunContext& context) {
    const RunSettings& settings = context.settings;
    if (settings.maxTimeSeconds > 0 && context.source.timeoutSeconds <= 0)
        context.waitDeadlineMs =
            context.startMs + static_cast<long long>(settings.maxTimeSeconds) * 1000;
}

// The demux of the locked multiplex, read until the live rules end it.
void readMultiplex(RunState& run, uint32_t position, MultiplexOutcome& outcome) {
    RunContext& context = run.context;
    int32_t sections = context.counters.sectionCount;
    int32_t programmes = context.counters.programmeCount;
    long long start = monotonicMs();
    startMultiplexRead(run, position);
    if (openEventSourceAt(context, run.multiplexes.demuxPath) != 0) {
        outcome.state = MultiplexState::NoData;
    } else {
        armMaxTime(context);
        readSectionStream(context, run.reader);
        outcome.state = MultiplexState::Read;
    }
    pauseTimer();
    closeServiceSource(context);
    if (!context.settings.silent && context.counters.sectionCount > sections)
        printStatusLine(context);
    if (!context.settings.silent) fputc('\n', stderr);
    outcome.sections = context.counters.sectionCount - sections;
    outcome.programmes = context.counters.programmeCount - programmes;
    outcome.readMs = monotonicMs() - start;
}

bool stopped() {
    return stopRequested != 0;
}

// Tunes the multiplex and waits for its lock; false when it is passed over or a
// stop came.
bool tuneAndLock(RunState& run, const Multiplex& multiplex, MultiplexOutcome& outcome) {
    const RunSettings& settings = run.context.settings;
    char where[32];
    describeMultiplex(multiplex, where, sizeof where);
    long long start = monotonicMs();
    bool tuned = tuneMultiplex(*run.multiplexes.tuner, multiplex);
    LockWait wait =
        tuned ? waitForLock(*run.multiplexes.tuner, settings.lockTimeoutSeconds, &stopRequested)
              : LockWait::NoLock;
    outcome.lockMs = monotonicMs() - start;
    if (wait == LockWait::Stopped) return false;
    if (wait == LockWait::Locked) return true;
    outcome.state = MultiplexState::NoLock;
    if (!tuned)
        fprintf(stderr, "%s: the frontend refused the parameters of %s, passed over\n",
                settings.programName, where);
    else
        fprintf(stderr, "%s: no lock on %s after %d s, passed over\n", settings.programName, where,
                settings.lockTimeoutSeconds);
    return false;
}

void runMultiplexes(RunState& run) {
    uint32_t position = 0;
    while (!stopped() && nextMultiplex(run, position)) {
        takeMultiplex(run, position);
        orderRemaining(run, position);
    }
    run.context.statusLabel[0] = 0;
}

const char* stateText(MultiplexState state) {
    switch (state) {
    case MultiplexState::NotReached:
        return "not reached";
    case MultiplexState::Whole:
        return "passed over, whole from the others' EIT";
    case MultiplexState::NoLock:
        return "no lock";
    case MultiplexState::NoData:
        return "locked, no section";
    case MultiplexState::Read:
        return "locked";
    }
    return "";
}

// One line per multiplex, in the order tuned: "mux 1/3 522 MHz: locked after
// 0.2 s, 120 sections, 40 programmes in 3 s".
void reportMultiplexes(const RunState& run) {
    const MultiplexRun& multiplexes = run.multiplexes;
    if (run.context.settings.silent) return;
    for (uint32_t position = 0; position < multiplexes.list.count; ++position) {
        const MultiplexOutcome& outcome = multiplexes.outcomes[multiplexes.order[position]];
        char label[64];
        labelOf(multiplexes, position, label, sizeof label);
        fprintf(stderr, "%s: %s", label, stateText(outcome.state));
        if (outcome.state == MultiplexState::NoLock)
            fprintf(stderr, " after %lld.%01lld s", outcome.lockMs / 1000,
                    outcome.lockMs % 1000 / 100);
        if (outcome.state == MultiplexState::Read || outcome.state == MultiplexState::NoData)
            fprintf(stderr, " after %lld.%01lld s, %d sections, %d programmes in %lld s",
                    outcome.lockMs / 1000, outcome.lockMs % 1000 / 100, outcome.sections,
                    outcome.programmes, outcome.readMs / 1000);
        fputc('\n', stderr);
    }
}

} // namespace

bool nextMultiplex(RunState& run, uint32_t& position) {
    MultiplexRun& multiplexes = run.multiplexes;
    const RunSettings& settings = run.context.settings;
    for (; multiplexes.nextPosition < multiplexes.list.count; ++multiplexes.nextPosition) {
        uint32_t at = multiplexes.nextPosition;
        uint32_t index = multiplexes.order[at];
        const Multiplex& multiplex = multiplexes.list.entries[index];
        if (at == 0 || !alreadyWhole(run, multiplex)) {
            position = at;
            multiplexes.nextPosition += 1;
            return true;
        }
        multiplexes.outcomes[index].state = MultiplexState::Whole;
        char label[64];
        labelOf(multiplexes, at, label, sizeof label);
        if (!settings.quiet)
            fprintf(stderr,
                    "%s: %s: every service's schedule came whole from other multiplexes, "
                    "passed over\n",
                    settings.programName, label);
    }
    return false;
}

void takeMultiplex(RunState& run, uint32_t position) {
    MultiplexRun& multiplexes = run.multiplexes;
    uint32_t index = multiplexes.order[position];
    MultiplexOutcome& outcome = multiplexes.outcomes[index];
    if (tuneAndLock(run, multiplexes.list.entries[index], outcome))
        readMultiplex(run, position, outcome);
}

void freeMultiplexRun(MultiplexRun& multiplexes) {
    for (Tuner& tuner : multiplexes.tuners)
        closeTuner(tuner);
    freeMultiplexList(multiplexes.list);
    free(multiplexes.order);
    free(multiplexes.outcomes);
    multiplexes.order = nullptr;
    multiplexes.outcomes = nullptr;
}

// The list and the frontends come first, so a run that cannot start writes
// nothing to standard output; the document is written once at the end. A stop ends the multiplex
// being read; the document then holds what every multiplex read so far gave.
int runAllMultiplexes(RunState& run, const StopSignal& stop) {
    bool stoppedReading = false;
    if (!readMultiplexes(run, stop, stoppedReading)) return abandonOutput(run);
    if (stoppedReading) {
        // The channel list was never read: not a missing list to report.
        run.listed.reading = FileReading::Stopped;
        return finishOutput(run);
    }
    if (!makeRecords(run.multiplexes)) {
        fprintf(stderr, "%s: out of memory for the multiplexes\n",
                run.context.settings.programName);
        return abandonOutput(run);
    }
    if (!openFrontends(run)) return abandonOutput(run);
    run.context.readServiceNames = true;
    // The schedule counts the tables of the devices' filter.
    countFilteredTables(run.context.source, run.context.settings);
    startSectionRouting(run);
    if (readChannelList(run.listed, run.context.settings.channelListPath, stop) ==
        FileReading::Stopped)
        return finishOutput(run);
    if (run.multiplexes.tunerCount > 1)
        runTunerProcesses(run);
    else
        runMultiplexes(run);
    // The frontends are closed before the end: the kernel leaves each card as
    // it does for any program that closes it.
    for (Tuner& tuner : run.multiplexes.tuners)
        closeTuner(tuner);
    reportMultiplexes(run);
    return finishOutput(run);
}
