// SPDX-License-Identifier: GPL-2.0-or-later
// The demux stand-in itself: feeds with and without PIDs, one timeline across
// PIDs, and several demuxes opened side by side, each with a filter of its own.
#include "helpers/demux_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/dvb/dmx.h>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- the probe -------------------------------------------------------------------
//
// nightjar sets one filter, so the demuxes side by side are exercised by this test
// binary itself, run again under the stand-in with NIGHTJAR_STANDIN_PROBE set: at
// load, before any test, it opens the demux path once per filter, sets each filter
// at its time, and writes one line per section read, then exits once it has read
// the sections expected and a while more has brought nothing else, or at the
// deadline.
//
//   NIGHTJAR_STANDIN_PROBE      "pid,filter,mask,flags,ms;...": hexadecimal PID,
//                               byte 0 of filter and mask and the filter's flags, the
//                               milliseconds after the first filter at which it is set
//   NIGHTJAR_STANDIN_PROBE_READS  how many sections are expected
//   NIGHTJAR_STANDIN_PROBE_MS   the deadline, from the first filter
//   NIGHTJAR_STANDIN_PROBE_OUT  the file for the lines "demux=N at=MS table=0xTT ext=0xEEEE"

struct ProbeFilter {
    unsigned pid = 0;
    unsigned filter = 0;
    unsigned mask = 0;
    unsigned flags = DMX_IMMEDIATE_START;
    int atMs = 0;
};

std::vector<ProbeFilter> probeFilters(const char* text) {
    std::vector<ProbeFilter> filters;
    std::istringstream in(text);
    for (std::string item; std::getline(in, item, ';');) {
        ProbeFilter filter;
        if (sscanf(item.c_str(), "%x,%x,%x,%x,%d", &filter.pid, &filter.filter, &filter.mask,
                   &filter.flags, &filter.atMs) == 5)
            filters.push_back(filter);
    }
    return filters;
}

int openFiltered(const char* path, const ProbeFilter& wanted) {
    int fd = open(path, O_RDWR);
    if (fd < 0) return -1;
    dmx_sct_filter_params filter;
    memset(&filter, 0, sizeof filter);
    filter.pid = static_cast<uint16_t>(wanted.pid);
    filter.filter.filter[0] = static_cast<uint8_t>(wanted.filter);
    filter.filter.mask[0] = static_cast<uint8_t>(wanted.mask);
    filter.flags = wanted.flags;
    ioctl(fd, DMX_SET_FILTER, &filter);
    return fd;
}

// Reads one section and writes its line; false when nothing was read.
bool readOne(int fd, int demux, long long at, FILE* out) {
    uint8_t section[4096];
    ssize_t length = read(fd, section, sizeof section);
    if (length < 5) return false;
    fprintf(out, "demux=%d at=%lld table=0x%02x ext=0x%04x\n", demux, at, section[0],
            (section[3] << 8) | section[4]);
    return true;
}

// How long the probe goes on reading after the sections expected, to catch any more.
constexpr long long lingerMs = 300;

void runProbe(const char* filterList) {
    const char* path = getenv("NIGHTJAR_STANDIN_DEMUX");
    const char* outPath = getenv("NIGHTJAR_STANDIN_PROBE_OUT");
    const char* deadline = getenv("NIGHTJAR_STANDIN_PROBE_MS");
    const char* expected = getenv("NIGHTJAR_STANDIN_PROBE_READS");
    FILE* out = outPath != nullptr ? fopen(outPath, "w") : nullptr;
    if (path == nullptr || out == nullptr || deadline == nullptr || expected == nullptr) _exit(2);
    std::vector<ProbeFilter> filters = probeFilters(filterList);
    long long endMs = atoll(deadline);
    long long readsLeft = atoll(expected);
    std::vector<pollfd> fds;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long long now = 0; now < endMs; now = millisecondsSince(start)) {
        while (fds.size() < filters.size() && filters[fds.size()].atMs <= now)
            fds.push_back({openFiltered(path, filters[fds.size()]), POLLIN, 0});
        long long until = fds.size() < filters.size() ? filters[fds.size()].atMs : endMs;
        int ready = poll(fds.data(), fds.size(), static_cast<int>(until > now ? until - now : 0));
        long long at = millisecondsSince(start);
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            if (readOne(fds[i].fd, static_cast<int>(i), at, out) && --readsLeft == 0)
                endMs = std::min(endMs, at + lingerMs);
        }
    }
    fclose(out);
    _exit(0);
}

// In a probe run, the probe takes the process over before any test is set up.
[[maybe_unused]] const bool probeChecked = [] {
    const char* filterList = getenv("NIGHTJAR_STANDIN_PROBE");
    if (filterList != nullptr) runProbe(filterList);
    return true;
}();

struct ProbeRead {
    int demux = -1;
    long long at = 0;
    unsigned table = 0;
    unsigned ext = 0;
};

struct ProbeResult {
    int status = -1;
    std::vector<ProbeRead> reads;
    StandInResult standIn; // its trace
};

std::string filterListOf(const std::vector<ProbeFilter>& filters) {
    std::string list;
    char item[64];
    for (const ProbeFilter& filter : filters) {
        snprintf(item, sizeof item, "%x,%x,%x,%x,%d;", filter.pid, filter.filter, filter.mask,
                 filter.flags, filter.atMs);
        list += item;
    }
    return list;
}

// Runs this test binary as the probe under the stand-in.
ProbeResult runProbeUnderStandIn(const std::vector<ProbeFilter>& filters,
                                 const std::vector<FeedRecord>& feed, size_t reads,
                                 int deadlineMs) {
    std::string dir = makeTempDir();
    StandInOptions options;
    options.feed = feed;
    RunOptions run = standInRunOptions(options, dir);
    run.env["NIGHTJAR_STANDIN_PROBE"] = filterListOf(filters);
    run.env["NIGHTJAR_STANDIN_PROBE_READS"] = std::to_string(reads);
    run.env["NIGHTJAR_STANDIN_PROBE_MS"] = std::to_string(deadlineMs);
    run.env["NIGHTJAR_STANDIN_PROBE_OUT"] = dir + "/probe-reads";
    ProbeResult result;
    pid_t child = fork();
    if (child == 0) {
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        for (const auto& [name, value] : run.env)
            setenv(name.c_str(), value.c_str(), 1);
        execl("/proc/self/exe", "nightjar_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(readFile(dir + "/probe-reads"));
    for (std::string line; std::getline(lines, line);) {
        ProbeRead read;
        if (sscanf(line.c_str(), "demux=%d at=%lld table=0x%x ext=0x%x", &read.demux, &read.at,
                   &read.table, &read.ext) == 4)
            result.reads.push_back(read);
    }
    result.standIn.trace = standInTrace(dir);
    std::filesystem::remove_all(dir);
    return result;
}

// A section of the table with this table_id_extension (service_id, or
// transport_stream_id for an SDT): the probe tells the records apart by it.
Bytes sectionOf(uint8_t tableId, uint16_t ext) {
    return rawSection(tableId, Bytes{static_cast<uint8_t>(ext >> 8), static_cast<uint8_t>(ext),
                                     0xC1, 0x00, 0x00});
}

FeedRecord recordOf(int delayMs, uint16_t pid, uint8_t tableId, uint16_t ext) {
    return FeedRecord{delayMs, sectionOf(tableId, ext), pid};
}

struct ExpectedRead {
    unsigned ext;
    long long atLeastMs; // its time on the feed's timeline: it never comes sooner
};

struct ProbeCase {
    const char* name;
    std::vector<ProbeFilter> filters;
    std::vector<FeedRecord> feed;
    std::vector<std::vector<ExpectedRead>> readsByDemux;
    std::vector<std::string> dropped;
};

const ProbeFilter eitFilter{0x12, 0x00, 0x00};
const ProbeFilter sdtFilter{0x11, 0x42, 0xFB}; // table_id 0x42 and 0x46

TEST(DemuxStandIn, EachOpenIsADemuxWithAFilterOfItsOwn) {
    const std::vector<ProbeCase> cases = {
        {"EIT and SDT side by side",
         {eitFilter, sdtFilter},
         {recordOf(0, 0x12, 0x4E, 1), recordOf(500, 0x11, 0x42, 2), recordOf(500, 0x11, 0x46, 3),
          recordOf(500, 0x11, 0x4A, 4), // a BAT: PID 0x11, but not 0x42 or 0x46
          recordOf(500, 0x12, 0x50, 5), recordOf(0, 0x14, 0x70, 6)},
         {{{1, 0}, {5, 2000}}, {{2, 500}, {3, 1000}}},
         {"record 6 pid=0x0014 dropped: no filter"}},
        {"one timeline across PIDs",
         {eitFilter, sdtFilter},
         {recordOf(300, 0x11, 0x42, 1), recordOf(300, 0x12, 0x4E, 2), recordOf(300, 0x11, 0x42, 3)},
         {{{2, 600}}, {{1, 300}, {3, 900}}},
         {}},
        {"a record before its filter starts is dropped",
         {eitFilter, {0x11, 0x42, 0xFB, DMX_IMMEDIATE_START, 1000}},
         {recordOf(0, 0x12, 0x4E, 1), recordOf(100, 0x11, 0x42, 2), recordOf(1800, 0x11, 0x42, 3)},
         {{{1, 0}}, {{3, 1900}}},
         {"record 2 pid=0x0011 dropped: no filter"}},
        // A filter set without DMX_IMMEDIATE_START is not started: it delivers nothing.
        {"a filter that is not started",
         {eitFilter, {0x11, 0x42, 0xFB, 0}},
         {recordOf(0, 0x12, 0x4E, 1), recordOf(100, 0x11, 0x42, 2)},
         {{{1, 0}}, {}},
         {"record 2 pid=0x0011 dropped: no filter"}},
        {"filters on one PID each pass their own tables",
         {{0x12, 0x4E, 0xFF}, {0x12, 0x4F, 0xFF}, eitFilter},
         {recordOf(0, 0x12, 0x4E, 1), recordOf(500, 0x12, 0x4F, 2), recordOf(500, 0x12, 0x4E, 3)},
         {{{1, 0}, {3, 1000}}, {{2, 500}}, {{1, 0}, {2, 500}, {3, 1000}}},
         {}},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        int lastAt = 0;
        for (const FeedRecord& record : c.feed)
            lastAt += record.delayMs;
        size_t reads = 0;
        for (const std::vector<ExpectedRead>& demuxReads : c.readsByDemux)
            reads += demuxReads.size();
        // The probe ends as soon as it has every read; the deadline is only for
        // a read that never comes, and generous for a loaded machine.
        ProbeResult result = runProbeUnderStandIn(c.filters, c.feed, reads, lastAt + 20000);
        ASSERT_EQ(result.status, 0);
        for (size_t demux = 0; demux < c.readsByDemux.size(); ++demux) {
            SCOPED_TRACE("demux " + std::to_string(demux));
            std::vector<ProbeRead> reads;
            for (const ProbeRead& read : result.reads)
                if (read.demux == static_cast<int>(demux)) reads.push_back(read);
            const std::vector<ExpectedRead>& expected = c.readsByDemux[demux];
            ASSERT_EQ(reads.size(), expected.size());
            for (size_t i = 0; i < reads.size(); ++i) {
                EXPECT_EQ(reads[i].ext, expected[i].ext);
                EXPECT_GE(reads[i].at, expected[i].atLeastMs);
            }
        }
        EXPECT_EQ(traceLines(result.standIn, "open").size(), c.filters.size());
        for (const ProbeFilter& filter : c.filters) {
            std::vector<std::string> lines =
                filterLines(result.standIn, static_cast<uint16_t>(filter.pid));
            std::string line =
                filterLine(static_cast<uint16_t>(filter.pid), static_cast<uint8_t>(filter.filter),
                           static_cast<uint8_t>(filter.mask), filter.flags);
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        EXPECT_EQ(droppedRecordLines(result.standIn), c.dropped);
    }
}

// ---- through nightjar, whose one filter is on PID 0x12 ----------------------------

std::vector<std::string> demuxArgs(std::vector<std::string> more) {
    std::vector<std::string> args = {"-i", standInDemuxPath};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::string statusWith(int sections, int programmes) {
    return "Status: " + std::to_string(sections) + " pkts, " + std::to_string(programmes) +
           " prgms, 0 updates, 0 invalid, 0 CRC err";
}

// The counters of the last status line (the schedule's share and the end report
// after them have tests of their own).
bool lastStatusIs(const std::string& err, int sections, int programmes) {
    size_t last = err.rfind("Status: ");
    std::string expected = statusWith(sections, programmes);
    return last != std::string::npos && err.compare(last, expected.size(), expected) == 0;
}

// An EIT section with no events: counted by nightjar, writes nothing.
Bytes emptySection(uint8_t tableId) {
    SectionFixture header;
    header.tableId = tableId;
    return eitSection(header, Bytes{});
}

// Even an EIT section reaches nightjar only on PID 0x12: on PID 0x11 its table_id
// does not pass the SDT filter, and PID 0x14 has no filter. The runs through
// nightjar end with a stop once the feed is in, which writes the sections that
// wait for the channel list. The section on PID 0x11 waits for the SDT filter,
// which starts after the EIT filter, so that it meets that filter however slow
// the machine; the one on PID 0x14 waits for a filter that never comes (2 s)
// and is dropped, and the stop comes after that.
TEST(DemuxStandIn, SectionsOnOtherPidsNeverReachTheEitFilter) {
    StandInOptions options;
    options.files["channels.conf"] = "";
    options.args = demuxArgs({"-t", "10"});
    options.feed = {{0, titledEventSection(1, 1, "On PID 0x11"), 0x11},
                    {100, titledEventSection(1, 2, "On PID 0x12")},
                    {100, titledEventSection(1, 3, "On PID 0x14"), 0x14}};
    options.awaitFilterMs = 2000;
    options.signal = SIGTERM;
    options.signalAtMs = 4000;
    StandInResult result = runWithStandIn(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_NE(result.run.out.find("On PID 0x12"), std::string::npos) << result.run.out;
    EXPECT_EQ(result.run.out.find("On PID 0x11"), std::string::npos);
    EXPECT_EQ(result.run.out.find("On PID 0x14"), std::string::npos);
    EXPECT_TRUE(lastStatusIs(result.run.err, 1, 1)) << result.run.err;
    EXPECT_EQ(filterLines(result, 0x12), std::vector<std::string>{filterLine(0x12, 0, 0)});
    EXPECT_EQ(filterLines(result, 0x11), std::vector<std::string>{filterLine(0x11, 0x42, 0xFB)});
    EXPECT_EQ(droppedRecordLines(result),
              std::vector<std::string>{"record 3 pid=0x0014 dropped: no filter"});
}

void appendBigEndian32(Bytes& to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<uint8_t>(value >> shift));
}

struct FeedFormatCase {
    const char* name;
    Bytes rawFeed;
};

// Feeds written before records had PIDs mean PID 0x12, and say the same as records
// that name PID 0x12.
TEST(DemuxStandIn, FeedsWithoutPidsAreOnTheEitPid) {
    const std::vector<FeedRecord> feed = {{0, titledEventSection(1, 1, "First")},
                                          {100, titledEventSection(1, 2, "Second")}};
    Bytes withoutPids; // delay, length, bytes
    for (const FeedRecord& record : feed) {
        appendBigEndian32(withoutPids, static_cast<uint32_t>(record.delayMs));
        appendBigEndian32(withoutPids, static_cast<uint32_t>(record.bytes.size()));
        append(withoutPids, record.bytes);
    }
    EXPECT_EQ(feedFile(feed), withoutPids);
    const std::vector<FeedFormatCase> cases = {
        {"records without a PID", withoutPids},
        {"records that name PID 0x12", feedFile(feed, FeedPidField::always)},
    };
    std::string expectedOut;
    for (const FeedFormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInOptions options;
        options.files["channels.conf"] = "";
        options.args = demuxArgs({"-t", "1"});
        options.rawFeed = c.rawFeed;
        options.signal = SIGTERM;
        options.signalAtMs = 400;
        StandInResult result = runWithStandIn(options);
        EXPECT_EQ(result.run.status, 0);
        EXPECT_NE(result.run.out.find("First"), std::string::npos);
        EXPECT_NE(result.run.out.find("Second"), std::string::npos);
        if (expectedOut.empty()) expectedOut = result.run.out;
        EXPECT_EQ(result.run.out, expectedOut);
        EXPECT_TRUE(lastStatusIs(result.run.err, 2, 2)) << result.run.err;
        EXPECT_TRUE(droppedRecordLines(result).empty());
    }
}

// A dropped record still takes its place on the timeline: the EIT section comes
// 1.5 s + 1 s after the filter, so nightjar waits two whole seconds for it.
TEST(DemuxStandIn, DelaysCountAcrossPids) {
    StandInOptions options;
    options.files["channels.conf"] = "";
    options.args = demuxArgs({"-t", "5"});
    options.feed = {{1500, emptySection(0x4E), 0x14}, {1000, emptySection(0x4E)}};
    options.signal = SIGTERM; // ends the run once the data has been seen
    options.signalAtMs = 2800;
    StandInResult result = runWithStandIn(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(result.run.err.substr(0, 11), "..\nStatus: ") << result.run.err;
    EXPECT_TRUE(lastStatusIs(result.run.err, 1, 0)) << result.run.err;
    EXPECT_EQ(droppedRecordLines(result),
              std::vector<std::string>{"record 1 pid=0x0014 dropped: no filter"});
}

// The standard-input pipe carries a stream, not a demux's PIDs: every record goes in.
TEST(DemuxStandIn, TheStandardInputPipeTakesEveryPid) {
    StandInOptions options;
    options.args = {"-i", "-", "-t", "1"};
    options.feedStandardInput = true;
    options.feed = {{0, emptySection(0x4E), 0x11}, {100, emptySection(0x4F)}};
    options.signal = SIGTERM;
    options.signalAtMs = 400;
    StandInResult result = runWithStandIn(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_TRUE(lastStatusIs(result.run.err, 2, 0)) << result.run.err;
    EXPECT_TRUE(droppedRecordLines(result).empty());
}

} // namespace
