// SPDX-License-Identifier: GPL-2.0-or-later
// The run's settings and counters as plain records. The driver owns the one
// instance of each and passes them to the functions that use them; nothing
// below the driver keeps or reads a global of the run.
//
// Who owns what: the driver's RunState (driver/run_state.h) holds this context
// and one record per subsystem (the section reader with the transport stream
// reader, the seen-event index, the guide store, the recording's clock, the
// schedule's bitmaps, the time caches, the service names, channels.conf's list,
// the channel roster, the channel identifiers, the text converters, the
// document's output buffer and -f file, the grabber's configuration text). main makes one; a test
// or a fuzz target makes one for each run, so there is nothing to reset.
//
// What stays at file scope, and why:
// - what a signal handler must reach: the stop and timer flags
//   (driver/run_state.cpp), the guard for a stop while standard output is
//   blocked, with its message, the document's written count that it watches
//   (reached through the run's output buffer), and the temporary file to remove;
// - the stdio buffer of standard error (driver/document.cpp);
// - the CPU dispatch of the CRC, chosen once at the first call (input/crc32.cpp);
// - constant tables (constexpr).
// Nothing else at file scope changes after start-up.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>

// How a file or standard input is read: told from its first bytes, or forced
// with --input-format. A device always delivers sections.
enum class InputFormat : uint8_t { Auto, Sections, TransportStream };

// The adapters one run may tune at once.
constexpr int maxTuningAdapters = 8;
// The input when none is given.
constexpr const char* defaultInputPath = "/dev/dvb/adapter0/demux0";

// Where the short event's text is written (--short-text): as the sub-title,
// as the first desc, or as the first desc when it reads as a synopsis.
enum class ShortTextChoice : uint8_t { subTitle, description, automatic };

// Filled by the command line, or by the grabber's configuration and options,
// before the run starts, and only read after it (the subsystems take them as
// const RunSettings&). What the input turns out to be goes in SourceTraits.
// A tuner's process (driver/multiplex_tuners.cpp) silences its own copy.
struct RunSettings {
    const char* programName = "";
    const char* inputPath = defaultInputPath; // nullptr means standard input
    int32_t timeoutSeconds = 10;
    // A live run ends this long after its start whatever it still waits for; 0
    // for no limit.
    int32_t maxTimeSeconds = 600;
    bool skipInvalidDates = true;
    bool skipUpdates = true;
    const char* encoding = "ISO6937";
    int32_t timeOffsetHours = 0;
    int32_t tableIdFilter = 0;
    int32_t tableIdMask = 0;
    bool useChannelIdents = false;
    bool silent = false;
    InputFormat inputFormat = InputFormat::Auto;           // --input-format
    ShortTextChoice shortText = ShortTextChoice::subTitle; // --short-text
    // A text without a table byte may be read as ISO 8859-15 when its ISO 6937
    // reading is wrong for its language; off once the user names the table.
    bool guessLatinTexts = true;
    // The files of the channel list and of the identifier map; the grabber's
    // configuration may name others.
    const char* channelListPath = "channels.conf";
    bool channelListNamed = false; // named by the grabber's configuration
    const char* channelIdentsPath = "chanidents";
    // The grabber's --quiet: nothing on standard error but the message of a
    // run that fails.
    bool quiet = false;
    // Run under the grabber's name: its hints name its own keys and options.
    bool grabber = false;
    // The grabber's document keeps to the XMLTV DTD: no crid (nightjar's own
    // element), and a channel element only for a service with a programme in it.
    bool writeCrids = true;
    bool channelsWithProgrammesOnly = false;
    // The grabber's --offset and --days, in place of the date window (not with
    // "dates = all"): the days are counted from the date window's "now", the
    // recording's clock or the system's, once it is known.
    bool daysAsked = false;
    bool allDates = false; // "dates = all": every event, as -d, whatever the days
    int32_t offsetDays = 0;
    int32_t days = 0; // 0: no end
    // Only programmes that start in [programmeWindowStart, programmeWindowEnd)
    // are written: the grabber's days once their "now" is known.
    time_t programmeWindowStart = std::numeric_limits<time_t>::min();
    time_t programmeWindowEnd = std::numeric_limits<time_t>::max();
    // --all-multiplexes: every multiplex of the channel list tuned in turn, on
    // the adapters of --adapter (none given: the adapter of the input path), each
    // given lockTimeoutSeconds to lock.
    bool allMultiplexes = false;
    int32_t adapters[maxTuningAdapters] = {};
    int32_t adapterCount = 0;
    int32_t lockTimeoutSeconds = 5;
};

// What kind of input the run reads.
enum class SourceKind : uint8_t { Unopened, RegularFile, Pipe, Device };

// The traits of the run's input, set once when it is opened. The settings stay
// as the command line (or the grabber's configuration) gave them.
struct SourceTraits {
    SourceKind kind = SourceKind::Unopened;
    // The path it was opened from; nullptr for standard input.
    const char* path = nullptr;
    // It can go quiet (a device, a pipe), so a wait for its data may need a
    // deadline, and a complete schedule ends the run.
    bool live = false;
    // A recording: a transport stream, told from its first bytes.
    bool transportStream = false;
    // It carries an SDT (a device with its SDT filter, a recording).
    bool carriesServices = false;
    // It carries a clock in its time tables on PID 0x14 (a recording).
    bool carriesClock = false;
    // The tables that count in the schedule: those of a device's filter (-n, -m
    // and -p); from any other source every table comes, and every one counts.
    uint8_t tableIdFilter = 0;
    uint8_t tableIdMask = 0;
    // The seconds without a new section that end a live run, with its timer
    // running; 0 where no timer runs (a regular file, or -t below 0).
    int32_t timeoutSeconds = 0;
};

// The table set of a device's filter: the one that counts in the schedule.
inline void countFilteredTables(SourceTraits& source, const RunSettings& settings) {
    source.tableIdFilter = static_cast<uint8_t>(settings.tableIdFilter & 0xFF);
    source.tableIdMask = static_cast<uint8_t>(settings.tableIdMask & 0xFF);
}

// The status line's schedule figure while no sub-table is known, and once the
// schedule has more sub-tables than are followed.
constexpr int32_t scheduleShareUnknown = -1;
constexpr int32_t scheduleShareNotFollowed = -2;

struct RunCounters {
    int32_t sectionCount = 0;
    int32_t programmeCount = 0;
    int32_t updateCount = 0;
    int32_t invalidCount = 0;
    int32_t crcErrorCount = 0;
    int32_t outsideWindowCount = 0;   // titled events left out for the date window or the days
    int32_t eitSectionCount = 0;      // sound EIT sections met (of a first pass, the first)
    int32_t unreadableTitleCount = 0; // events none of whose titles has a character
    // The share of the schedule's expected sections received, in percent, or
    // one of the two values below.
    int32_t schedulePercent = scheduleShareUnknown;
};

// SIGINT, SIGTERM and SIGHUP end a run as an expired timer does.
constexpr int runStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the input layer hands each whole section whose CRC is sound, with the
// PID it came on; the driver's router chooses what takes it. On a first pass
// the CRC is not tested yet: the router tests it where it reads the section.
struct SectionSink {
    void (*deliver)(void* target, uint16_t pid, const uint8_t* section, int32_t length) = nullptr;
    // A wait for input reached the deadline that the target set (waitDeadlineMs).
    void (*deadline)(void* target) = nullptr;
    void* target = nullptr;
};

// Why a run ends, in rising rank: a later reason of a higher rank takes the
// place of an earlier one (a schedule complete is reported as complete whatever
// limit came first). The seen-event index or the guide store is out of room;
// no news for the wait that the timeout and the carousel's cycle give;
// --max-time; the live run's schedule is complete.
enum class RunEnd : uint8_t { None, OutOfRoom, NoNews, MaxTime, ScheduleComplete };

// Everything of the run that the subsystems are given: the settings, the
// counters, the driver's signal flags and handlers, and the section sink.
struct RunContext {
    RunSettings settings;
    RunCounters counters;
    // Set only by the driver's signal handlers.
    const volatile sig_atomic_t* timerExpired = nullptr;
    const volatile sig_atomic_t* stopRequested = nullptr;
    void (*timerHandler)(int) = nullptr; // installed for SIGALRM by the event source
    SectionSink sink;
    // Why a section handler asked the run to end; RunEnd::None while it goes on.
    RunEnd end = RunEnd::None;
    // The reading of the input has begun: a run that read it and met no EIT
    // section has no guide to give. (A stop before that closes the document.)
    bool inputRead = false;
    // Service names are read from the stream's SDT.
    bool readServiceNames = false;
    // "Now" while the input is read, for the counts: the recording's first
    // clock, else the system clock at the start. The date window of the
    // document is held against the clock chosen at the end.
    time_t windowNow = 0;
    // What the input is, set once when it is opened (a recording is told at
    // its first bytes); the router, the schedule and the end of the run read it.
    SourceTraits source;
    // The router has as many candidates for a recording's clock as it keeps.
    bool clockSettled = false;
    // Monotonic milliseconds at which a wait for input gives up and calls
    // sink.deadline; 0 for none.
    long long waitDeadlineMs = 0;
    // The descriptor of a demux's SDT filter, or -1; the input layer opens and
    // closes it.
    int serviceSourceFd = -1;
    // A live run whose schedule is complete ends, this many milliseconds after
    // the start.
    long long completedAfterMs = 0;
    // The live end's clocks, in monotonic milliseconds: the last section that
    // was news, when the carousel's reference section first came, and how long
    // it took to come round (0 until it has).
    long long lastNewsMs = 0;
    long long referenceMs = 0;
    long long cycleMs = 0;
    // The system clock at the run's start: "now" for the date window where the
    // input gives no clock that agrees with its events.
    time_t startTime = 0;
    // Monotonic milliseconds of the run's start. Standard error that is not a
    // terminal takes the status line at most once a second, the next no sooner
    // than nextStatusMs.
    long long startMs = 0;
    bool statusOnEverySection = true;
    long long nextStatusMs = 0;
    // A status line rewritten in place on a terminal ends what standard error
    // shows: a message in the middle of the run ends that line first. Its
    // length, and the terminal's width, looked at again at most once a second.
    bool statusLineOpen = false;
    // What the status line names in place of "Status" (the multiplex being
    // read, "mux 3/7 586 MHz"); empty for none.
    char statusLabel[64] = {};
    size_t statusLength = 0;
    int32_t statusColumns = 0;
    long long nextColumnsMs = 0;
};

// True once the run should stop reading: the timer expired, a stop signal came,
// or a handler asked the run to end.
inline bool runShouldStop(const RunContext& run) {
    return (run.timerExpired != nullptr && *run.timerExpired != 0) ||
           (run.stopRequested != nullptr && *run.stopRequested != 0) || run.end != RunEnd::None;
}

// Asks the run to end for why, unless a reason of a higher rank came first.
inline void requestEnd(RunContext& run, RunEnd why) {
    if (why > run.end) run.end = why;
}

// A recording's time tables are still looked at on PID 0x14 while the router
// wants more candidates for its clock.
inline bool clockWanted(const RunContext& run) {
    return run.source.carriesClock && !run.clockSettled;
}
