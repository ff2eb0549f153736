// SPDX-License-Identifier: GPL-2.0-or-later
// Event source set-up end to end: the demux device through the preloaded stand-in
// (filter, first-data wait, dots, timer), files, standard input, the failure
// reports, and the signals that end a run.
#include "helpers/demux_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// An EIT section with no events: counted by the reader, writes nothing. It is
// section 0 of two, and section 1 never comes, so a live run on such sections
// ends by its timer or a signal, never with its schedule complete.
Bytes emptySection(uint8_t tableId) {
    SectionFixture header;
    header.tableId = tableId;
    header.lastSectionNumber = 1;
    header.segmentLastSectionNumber = 1;
    return eitSection(header, Bytes{});
}

std::string head() {
    return documentHead;
}
std::string tail() {
    return documentTail;
}

const std::string noChannels = "No [cst]zap channels.conf to produce channel info\n";
const std::string timeoutReport = "timeout - try tuning to a multiplex?\n";
const std::string unableReport = "Unable to get event data from multiplex.\n";

// The waiting dots: the run of '.' that opens standard error (also with -s),
// on a line of its own; -1 when the line is not ended.
int waitingDots(const std::string& err, bool) {
    size_t at = 0;
    int dots = 0;
    while (at < err.size() && err[at] == '.') {
        ++dots;
        ++at;
    }
    if (dots > 0 && err.compare(at, 1, "\n") != 0) return -1;
    return dots;
}

std::string statusWith(int sections) {
    return "Status: " + std::to_string(sections) +
           " pkts, 0 prgms, 0 updates, 0 invalid, 0 CRC err";
}

// The status line with the schedule's share.
std::string statusWith(int sections, int percent) {
    return statusWith(sections) + " " + std::to_string(percent) + "% of the schedule";
}

std::string timedOut(int percent) {
    return "Schedule " + std::to_string(percent) +
           "% complete when the timeout ended the run (-t sets a longer wait)\n";
}

// The end report after section 0 of two of service 1's present/following table,
// of the actual and of the other transport stream.
const std::string actualReport =
    "Schedule (actual): 1 service, 1 of 2 sections\n  Most missing: service 1 (1)\n";
const std::string otherReport =
    "Schedule (other): 1 service, 1 of 2 sections\n  Most missing: service 1 of TS 1 (1)\n";

// The last status line shows this many sections.
bool lastStatusShows(const std::string& err, int sections) {
    size_t last = err.rfind("Status: ");
    return last != std::string::npos &&
           err.compare(last, statusWith(sections).size(), statusWith(sections)) == 0;
}

std::vector<std::string> demuxArgs(std::vector<std::string> more) {
    std::vector<std::string> args = {"-i", standInDemuxPath};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The device tests run with a channel list of their own and an SDT that settles
// at once (its second section), so that its names never keep a run waiting;
// the wait for the names has tests of its own. The SDT's two sections are
// counted with the others.
StandInResult runDemux(StandInOptions options) {
    options.files.emplace("channels.conf", "");
    std::vector<FeedRecord> feed = {{20, settlingSdt(), 0x11}, {0, settlingSdt(), 0x11}};
    feed.insert(feed.end(), options.feed.begin(), options.feed.end());
    if (!options.feed.empty()) options.feed = feed;
    return runWithStandIn(options);
}

// The demux opens, and filters set: the EIT's and the SDT's.
const std::vector<std::string> twoOpens = {"open O_RDWR", "open O_RDWR"};
const std::string sdtFilter = filterLine(0x11, 0x42, 0xFB);

// ---- the device's first-data wait ------------------------------------------------

TEST(DemuxSource, DataWaitingAtOnceStartsTheTimerWithoutDots) {
    StandInOptions options;
    options.args = demuxArgs({"-t", "1"});
    options.feed = {{0, emptySection(0x4E)}};
    StandInResult result = runDemux(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.out, head() + tail());
    EXPECT_EQ(waitingDots(result.run.err, false), 0);
    EXPECT_TRUE(lastStatusShows(result.run.err, 3)) << result.run.err;
    // One poll of one second with only the stop signals unblocked, then the handler
    // without SA_RESTART and the timer, started once data is waiting and
    // restarted by the event section (it is never paused).
    EXPECT_EQ(traceLines(result, "ppoll timeout=1000 "),
              std::vector<std::string>{
                  "ppoll timeout=1000 blocked=ALRM,INT,TERM,HUP unblocked=INT,TERM,HUP"});
    EXPECT_EQ(traceLines(result, "sigaction ALRM"),
              std::vector<std::string>{"sigaction ALRM handler restart=0"});
    EXPECT_EQ(traceLines(result, "alarm"), (std::vector<std::string>{"alarm 1", "alarm 1"}));
    EXPECT_TRUE(traceLines(result, "poll ").empty());
}

TEST(DemuxSource, DataAfterTwoAndAHalfSecondsGivesTwoDots) {
    StandInOptions options;
    options.args = demuxArgs({"-t", "5"});
    options.feed = {{2500, emptySection(0x4E)}};
    options.signal = SIGTERM; // ends the run once the data has been seen
    options.signalAtMs = 2800;
    StandInResult result = runDemux(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.out, head() + tail());
    EXPECT_EQ(result.run.err.substr(0, 3), "..\n");
    EXPECT_EQ(waitingDots(result.run.err, false), 2);
    EXPECT_EQ(traceLines(result, "ppoll timeout=1000 ").size(), 3u);
    EXPECT_EQ(traceLines(result, "alarm"), (std::vector<std::string>{"alarm 5", "alarm 5"}));
}

struct NoDataCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<FeedRecord> feed;
    int signal;
    std::string err;
    size_t polls;
};

// The set-up fails: nothing is written to standard output.
TEST(DemuxSource, NoDataWithinTheTimeoutFailsTheSetUp) {
    const std::vector<NoDataCase> cases = {
        {"one second", {"-t", "1"}, {}, 0, ".\n" + timeoutReport + unableReport, 1},
        {"silent still dots", {"-s", "-t", "1"}, {}, 0, ".\n" + timeoutReport + unableReport, 1},
        {"negative timeout", {"-t", "-1"}, {}, 0, timeoutReport + unableReport, 0},
        // Data waiting does not help: without a poll it is never seen.
        {"negative timeout, data waiting",
         {"-t", "-3"},
         {{0, emptySection(0x4E)}},
         0,
         timeoutReport + unableReport,
         0},
        // SIGALRM before the timer runs never ends the process.
        {"stray SIGALRM", {"-t", "1"}, {}, SIGALRM, ".\n" + timeoutReport + unableReport, 1},
    };
    for (const NoDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInOptions options;
        options.args = demuxArgs(c.args);
        options.feed = c.feed;
        options.signal = c.signal;
        options.signalAtMs = 300;
        StandInResult result = runDemux(options);
        EXPECT_EQ(result.run.signal, 0);
        EXPECT_EQ(result.run.status, 1);
        EXPECT_EQ(result.run.out, "");
        EXPECT_EQ(result.run.err, c.err);
        EXPECT_EQ(traceLines(result, "ppoll").size(), c.polls);
        EXPECT_TRUE(traceLines(result, "poll ").empty());
        EXPECT_TRUE(traceLines(result, "alarm").empty());
    }
}

// ---- the section filter ---------------------------------------------------------

struct FilterCase {
    const char* name;
    std::vector<std::string> args;
    const char* filter; // byte 0 of filter and mask, then 15 zero bytes each
    const char* mask;
    int sectionsPassed; // of table_ids 0x4E, 0x4F, 0x50, 0x70
};

TEST(DemuxSource, FilterBytesFollowTheOptions) {
    const std::vector<FilterCase> cases = {
        {"default device, no option", {}, "00", "00", 4},
        {"-n", demuxArgs({"-n"}), "4e", "fe", 2},
        {"-m", demuxArgs({"-m"}), "4e", "ff", 1},
        {"-p", demuxArgs({"-p"}), "4f", "ff", 1},
        {"last option wins", demuxArgs({"-n", "-m", "-p"}), "4f", "ff", 1},
    };
    const std::string zeros(30, '0');
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInOptions options;
        options.args = c.args;
        options.args.insert(options.args.end(), {"-t", "5"});
        for (uint8_t tableId : {0x4E, 0x4F, 0x50, 0x70})
            options.feed.push_back({0, emptySection(tableId)});
        options.signal = SIGTERM;
        options.signalAtMs = 300;
        // Without -i the default device is opened.
        if (c.args.empty()) options.demuxPath = "/dev/dvb/adapter0/demux0";
        StandInResult result = runDemux(options);
        EXPECT_EQ(traceLines(result, "open"), twoOpens);
        EXPECT_EQ(traceLines(result, "filter"),
                  (std::vector<std::string>{std::string("filter pid=0x0012 filter=") + c.filter +
                                                zeros + " mask=" + c.mask + zeros + " mode=00" +
                                                zeros + " timeout=0 flags=0x4",
                                            sdtFilter}));
        EXPECT_EQ(result.run.status, 0);
        EXPECT_TRUE(lastStatusShows(result.run.err, c.sectionsPassed + 2)) << result.run.err;
    }
}

// ---- the end of a run -------------------------------------------------------------

// Without new sections the timer set at the first data ends the run as the end
// of the input does, and says how much of the schedule had come.
TEST(DemuxSource, QuietDeviceEndsByTheTimer) {
    StandInOptions options;
    options.args = demuxArgs({"-t", "1"});
    options.feed = {{0, emptySection(0x4E)}, {100, emptySection(0x4F)}, {100, emptySection(0x4E)}};
    StandInResult result = runDemux(options);
    EXPECT_EQ(result.run.signal, 0);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.out, head() + tail());
    // The SDT's two sections count with the three event sections.
    EXPECT_EQ(result.run.err, statusWith(5, 50) + "\n" + timedOut(50) + actualReport + otherReport);
    // Every wait after the set-up (with the hold's deadline while the first
    // section is held) unblocks the timer and the stop signals, which stay
    // blocked outside it.
    std::vector<std::string> waits = traceLines(result, "ppoll timeout=");
    ASSERT_GE(waits.size(), 5u);
    waits.erase(waits.begin()); // the wait for the first data
    const std::string mask = " blocked=ALRM,INT,TERM,HUP unblocked=ALRM,INT,TERM,HUP";
    for (const std::string& wait : waits)
        EXPECT_EQ(wait.substr(wait.find(' ', 6)), mask) << wait;
    EXPECT_EQ(waits.back(), "ppoll timeout=-1" + mask);
}

// Each event section restarts the timer, so a device that keeps sending
// sections runs on past the first timeout; a quiet device ends a timeout after
// its last section. While the carousel's first section has not come round, its
// round is not known and the wait for news does not end the run first.
TEST(DemuxSource, NewSectionsRestartTheTimer) {
    auto section = [](uint8_t number, uint16_t eventId, const std::string& title) {
        SectionFixture header;
        header.sectionNumber = number;
        header.lastSectionNumber = 4; // section 4 never comes
        return titledEventSection(header, eventId, title);
    };
    StandInOptions options;
    options.args = demuxArgs({"-t", "1"});
    options.feed = {{0, section(0, 1, "One")},
                    {600, section(1, 2, "Two")},
                    {600, section(2, 3, "Three")},
                    {100, section(2, 3, "Three")},  // a repeat: no restart
                    {600, section(3, 3, "Three")}}; // a new section of an event met: a restart
    StandInResult result = runDemux(options);
    EXPECT_EQ(result.run.status, 0);
    const std::string last = "Status: 7 pkts, 3 prgms, 0 updates, 0 invalid, 0 CRC err 80% of "
                             "the schedule\n" +
                             timedOut(80) +
                             "Schedule (actual): 1 service, 4 of 5 sections\n"
                             "  Most missing: service 1 (1)\n";
    ASSERT_GE(result.run.err.size(), last.size());
    EXPECT_EQ(result.run.err.substr(result.run.err.size() - last.size()), last);
    // The start, then one restart per event section, the repeat's too.
    EXPECT_EQ(traceLines(result, "alarm"), std::vector<std::string>(6, "alarm 1"));
    EXPECT_EQ(result.run.out.substr(result.run.out.size() - tail().size()), tail());
}

struct StopCase {
    const char* name;
    int signal;
    std::vector<std::string> args;
};

// A stop signal in the middle of a run closes the document and exits with 0.
TEST(DemuxSource, StopSignalsCloseTheDocument) {
    const std::vector<StopCase> cases = {
        {"SIGINT", SIGINT, {}},
        {"SIGTERM", SIGTERM, {}},
        {"SIGHUP", SIGHUP, {}},
        {"SIGINT, silent", SIGINT, {"-s"}},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInOptions options;
        options.args = demuxArgs({"-t", "30"});
        options.args.insert(options.args.end(), c.args.begin(), c.args.end());
        options.feed = {{0, emptySection(0x4E)}, {150, emptySection(0x4E)}};
        options.signal = c.signal;
        options.signalAtMs = 500;
        StandInResult result = runDemux(options);
        EXPECT_EQ(result.run.signal, 0);
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(result.run.out, head() + tail());
        if (c.args.empty())
            EXPECT_EQ(result.run.err, statusWith(4, 50) + "\n" + actualReport);
        else
            EXPECT_EQ(result.run.err, "");
        EXPECT_EQ(traceLines(result, "signal"),
                  std::vector<std::string>{"signal " + std::to_string(c.signal) + " sent"});
    }
}

// A stop while the device has not yet delivered anything: no timeout report, the
// document is closed, exit status 0.
TEST(DemuxSource, StopDuringTheFirstWaitClosesTheDocument) {
    StandInOptions options;
    options.args = demuxArgs({"-t", "10"});
    options.signal = SIGINT;
    options.signalAtMs = 1400;
    StandInResult result = runDemux(options);
    EXPECT_EQ(result.run.signal, 0);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.out, head() + tail());
    EXPECT_EQ(result.run.err, ".\n");
    EXPECT_TRUE(traceLines(result, "alarm").empty());
}

// ---- standard input ---------------------------------------------------------------

// A pipe that stays open and goes quiet ends by the timer, a timeout after its
// last section: nothing holds the sections, and the timer is never paused.
TEST(StandardInputSource, LivePipeThatGoesQuietEndsByTheTimer) {
    StandInOptions options;
    options.args = {"-i", "-", "-t", "1"};
    options.feedStandardInput = true;
    options.feed = {{0, emptySection(0x4E)}, {100, emptySection(0x4F)}};
    options.watchdogMs = 30000;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    StandInResult result = runWithStandIn(options);
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_EQ(result.run.signal, 0);
    EXPECT_EQ(result.run.status, 0);
    // The 100 ms of the feed and the second of the timer; far less than the ten
    // seconds that a wait for the channel list once took.
    long long elapsedMs =
        (end.tv_sec - start.tv_sec) * 1000LL + (end.tv_nsec - start.tv_nsec) / 1000000;
    EXPECT_GE(elapsedMs, 1000);
    EXPECT_LT(elapsedMs, 9000);
    // No dots: those belong to the device. The missing channel list is told at
    // the end, before the last status line (once a second on a file, not shown
    // yet).
    EXPECT_EQ(result.run.out, head() + tail());
    EXPECT_EQ(result.run.err,
              noChannels + statusWith(2, 50) + "\n" + timedOut(50) + actualReport + otherReport);
    EXPECT_EQ(traceLines(result, "sigaction ALRM"),
              std::vector<std::string>{"sigaction ALRM handler restart=0"});
    // The start, and a restart for each section.
    EXPECT_EQ(traceLines(result, "alarm"), std::vector<std::string>(3, "alarm 1"));
    EXPECT_TRUE(traceLines(result, "open").empty());
    EXPECT_TRUE(traceLines(result, "filter").empty());
}

// A negative timeout runs no timer on standard input; a stop signal still ends it.
TEST(StandardInputSource, NegativeTimeoutRunsNoTimer) {
    StandInOptions options;
    options.args = {"-i", "-", "-t", "-2"};
    options.feedStandardInput = true;
    options.feed = {{0, emptySection(0x4E)}};
    options.signal = SIGTERM;
    options.signalAtMs = 400;
    StandInResult result = runWithStandIn(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.out, head() + tail());
    EXPECT_TRUE(lastStatusShows(result.run.err, 1));
    EXPECT_TRUE(traceLines(result, "alarm").empty());
    EXPECT_TRUE(traceLines(result, "sigaction ALRM").empty());
}

// ---- files ----------------------------------------------------------------------

struct FileCase {
    const char* name;
    std::vector<std::string> args;
    bool onStandardInput;
    bool readOnly = false; // the file may be read but not written
};

// A file is read to its end whatever the timeout and the filter options say: no
// filter, no waiting, no empty line, no timer.
TEST(FileSource, FilesAreReadToTheirEnd) {
    Bytes stream;
    for (uint8_t tableId : {0x4E, 0x4F, 0x50, 0x70})
        append(stream, emptySection(tableId));
    const std::vector<FileCase> cases = {
        {"named file", {"-i", "stream.eit"}, false},
        {"named file, -t 1", {"-i", "stream.eit", "-t", "1"}, false},
        {"named file, -n", {"-i", "stream.eit", "-n"}, false},
        {"named file, -m", {"-i", "stream.eit", "-m"}, false},
        {"named file, -p", {"-i", "stream.eit", "-p"}, false},
        {"named file that may not be written", {"-i", "stream.eit"}, false, true},
        {"standard input file", {"-i", "-", "-t", "1"}, true},
        {"standard input file, -p", {"-i", "-", "-p"}, true},
    };
    // A run shorter than a second into a standard error that is no terminal: the
    // final status line alone. Every table counts in the schedule, whatever -n, -m
    // and -p say.
    const std::string err = noChannels + statusWith(4, 50) + "\n" +
                            "Schedule (actual): 1 service, 2 of 4 sections\n"
                            "  Most missing: service 1 (2)\n" +
                            otherReport;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInOptions options;
        options.args = c.args;
        if (c.onStandardInput)
            options.standardInputFile = stream;
        else
            options.files["stream.eit"] = std::string(stream.begin(), stream.end());
        if (c.readOnly) options.readOnlyPath = "stream.eit";
        StandInResult result = runWithStandIn(options);
        EXPECT_EQ(result.run.status, 0);
        EXPECT_EQ(result.run.out, head() + tail());
        EXPECT_EQ(result.run.err, err);
        // A file is opened for reading alone: one that may not be written opens all the same.
        EXPECT_TRUE(traceLines(result, "open stream.eit refused").empty());
        EXPECT_TRUE(traceLines(result, "filter").empty());
        EXPECT_TRUE(traceLines(result, "alarm").empty());
        EXPECT_TRUE(traceLines(result, "sigaction ALRM").empty());
    }
}

// ---- set-up failures ---------------------------------------------------------------

// A missing file or a directory is one line; a device's trouble ends with the
// line that says the guide cannot come.
struct FailureCase {
    const char* name;
    std::string path;
    std::string report;
    bool device;
};

TEST(SourceFailures, EachFailureIsReportedAndEndsWithStatusOne) {
    std::string dir = makeTempDir();
    std::string readOnly = dir + "/read-only.eit";
    writeFile(readOnly, emptySection(0x4E));
    std::filesystem::permissions(readOnly, std::filesystem::perms::owner_read);
    std::vector<FailureCase> cases = {
        {"directory", dir, "nightjar: cannot open " + dir + ": " + strerror(EISDIR) + "\n", false},
        {"missing", dir + "/missing",
         "nightjar: cannot open " + dir + "/missing: " + strerror(ENOENT) + "\n", false},
        {"no ioctl", "/dev/null",
         std::string("nightjar: /dev/null is not a DVB demux device (DMX_SET_FILTER: ") +
             strerror(ENOTTY) + ")\n",
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // With the stand-in loaded, whose own demux lies at another path: these
        // paths reach the system as they are.
        StandInOptions options;
        options.args = {"-i", c.path, "-t", "1"};
        StandInResult result = runWithStandIn(options);
        EXPECT_EQ(result.run.status, 1);
        EXPECT_EQ(result.run.out, "");
        EXPECT_EQ(result.run.err, c.report + (c.device ? unableReport : ""));
        EXPECT_TRUE(traceLines(result, "filter").empty());
    }
    std::filesystem::remove_all(dir);
}

} // namespace
