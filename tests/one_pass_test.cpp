// SPDX-License-Identifier: GPL-2.0-or-later
// One pass over any input, the document written at the end: the same carousel
// gives the same document from a file, a pipe and a device tuned in at any
// point; the latest version of each event; and how a live run ends (a section
// lost once, a quiet pipe, an SDT that never settles, a slow schedule behind a
// fast present/following, a version that moves on every round, --max-time).
#include "helpers/demux_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/ts_mux.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

// The first hour from now on: every event of these carousels lies in the
// date window of any run of the tests.
const time_t base = time(nullptr) / 3600 * 3600 + 3600;

const char* const channelsConf = "One:0:0:0:0:1\nTwo:0:0:0:0:2\nThree:0:0:0:0:3\n";

struct Event {
    uint16_t id;
    int hour; // hours after base
    std::string title;
};

struct Table {
    uint8_t tableId;
    uint16_t serviceId;
    uint8_t number;
    uint8_t last;
    uint8_t segmentLast;
    uint16_t streamId = 1;
    uint8_t version = 0;
};

Bytes eventSection(const Table& t, const std::vector<Event>& events) {
    SectionFixture header = carouselHeader(t.tableId, t.serviceId, t.number, t.last, t.segmentLast,
                                           t.tableId, t.streamId);
    header.version = t.version;
    std::vector<EventFixture> fixtures;
    for (const Event& e : events) {
        EventFixture fixture;
        fixture.eventId = e.id;
        fixture.startTime = startTimeOf(base + 3600 * e.hour);
        fixture.descriptors = shortEvent("eng", bytesOf(e.title), {});
        fixture.runningStatus = e.hour == 0 ? 4 : 1;
        fixtures.push_back(fixture);
    }
    return eitSection(header, fixtures);
}

// One record of a carousel: its bytes and its PID.
struct Record {
    Bytes bytes;
    uint16_t pid = 0x12;
};

// An SDT section of one transport stream naming its services, each flagged for
// its schedule (2) and its present/following (1), or as eitFlags says.
Bytes namingSdt(uint8_t tableId, uint16_t streamId, const std::vector<uint16_t>& services,
                uint8_t eitFlags = 3) {
    std::vector<ServiceFixture> named;
    for (uint16_t service : services)
        named.push_back(namedService(service, "Service " + std::to_string(service), eitFlags));
    return sdtSection({.tableId = tableId, .transportStreamId = streamId, .originalNetworkId = 1},
                      named);
}

// Two services of the actual transport stream and one of another, each with
// its present/following and its schedule. The present and following events
// are carried by the schedule too, under older titles: the present/following
// ones are written, whatever the order in which the two come.
std::vector<Record> carousel() {
    return {
        {eventSection({0x4E, 1, 0, 1, 1}, {{10, 0, "One now"}})},
        {eventSection({0x4E, 1, 1, 1, 1}, {{11, 1, "One next"}})},
        {eventSection({0x50, 1, 0, 1, 1}, {{10, 0, "One now (schedule)"}, {11, 1, "One next"}})},
        {eventSection({0x50, 1, 1, 1, 1}, {{12, 2, "One later"}})},
        {namingSdt(0x42, 1, {1, 2}), 0x11},
        {eventSection({0x4E, 2, 0, 1, 1}, {{20, 0, "Two now"}})},
        {eventSection({0x4E, 2, 1, 1, 1}, {{21, 1, "Two next"}})},
        {eventSection({0x50, 2, 0, 0, 0}, {{20, 0, "Two now (schedule)"}, {22, 3, "Two later"}})},
        {eventSection({0x4F, 3, 0, 1, 1, 2}, {{30, 0, "Three now"}})},
        {eventSection({0x4F, 3, 1, 1, 1, 2}, {{31, 1, "Three next"}})},
        {namingSdt(0x46, 2, {3}), 0x11},
        {eventSection({0x60, 3, 0, 0, 0, 2}, {{32, 2, "Three later"}})},
    };
}

std::vector<Record> rotated(const std::vector<Record>& records, size_t by) {
    std::vector<Record> turned(records.begin() + static_cast<long>(by), records.end());
    turned.insert(turned.end(), records.begin(), records.begin() + static_cast<long>(by));
    return turned;
}

// The records in `loops` rounds, each gapMs after the one before.
std::vector<FeedRecord> feedOf(const std::vector<Record>& records, int loops, int gapMs) {
    std::vector<FeedRecord> feed;
    for (int loop = 0; loop < loops; ++loop)
        for (const Record& r : records)
            feed.push_back({feed.empty() ? 0 : gapMs, r.bytes, r.pid});
    return feed;
}

std::vector<Bytes> eventSections(const std::vector<Record>& records) {
    std::vector<Bytes> sections;
    for (const Record& r : records)
        if (r.pid == 0x12) sections.push_back(r.bytes);
    return sections;
}

// A recording of the records: the event sections on PID 0x12, the SDT's on
// PID 0x11.
Bytes recordingOf(const std::vector<Record>& records) {
    std::vector<Bytes> sdt;
    for (const Record& r : records)
        if (r.pid == 0x11) sdt.push_back(r.bytes);
    TsMuxOptions onSdtPid;
    onSdtPid.pid = 0x11;
    return concat({muxSections(sdt, onSdtPid), muxSections(eventSections(records))});
}

RunResult runFile(const Bytes& stream, std::vector<std::string> args = {}) {
    RunOptions options;
    options.args = {"-i", "-"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.input = stream;
    options.inputIsFile = true;
    options.files = {{"channels.conf", channelsConf}};
    return runNightjar(options);
}

// A record at its time from the first filter: feedAt turns the times into
// the feed's delays.
struct Timed {
    int atMs;
    Bytes bytes;
    uint16_t pid = 0x12;
};

std::vector<FeedRecord> feedAt(std::vector<Timed> timeline) {
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const Timed& a, const Timed& b) { return a.atMs < b.atMs; });
    std::vector<FeedRecord> feed;
    int last = 0;
    for (const Timed& t : timeline) {
        feed.push_back({t.atMs - last, t.bytes, t.pid});
        last = t.atMs;
    }
    return feed;
}

// An SDT that settles at once, twice at atMs: the SDT's filter is set just
// after the event filter, whose start the feed's times count from.
std::vector<Timed> settlingAt(int atMs) {
    return {{atMs, settlingSdt(), 0x11}, {atMs, settlingSdt(), 0x11}};
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Through the stand-in: its demux, or (pipe) a standard-input pipe that stays
// open.
TimedRun runLive(const std::vector<FeedRecord>& feed, std::vector<std::string> args,
                 bool pipe = false) {
    StandInOptions options;
    options.args = {"-i", pipe ? "-" : standInDemuxPath};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.files["channels.conf"] = channelsConf;
    options.feed = feed;
    options.feedStandardInput = pipe;
    options.watchdogMs = 30000;
    // The SDT's filter starts just after the event filter: its first sections
    // wait for it, however slow the machine.
    options.awaitFilterMs = 2000;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    TimedRun run;
    run.result = runWithStandIn(options);
    run.elapsedMs = millisecondsSince(start);
    return run;
}

std::vector<std::string> titles(const std::string& document) {
    static const std::regex title("<title lang=\"en\">([^<]*)</title>");
    std::vector<std::string> found;
    for (std::sregex_iterator it(document.begin(), document.end(), title), end; it != end; ++it)
        found.push_back((*it)[1].str());
    return found;
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

const std::regex completeLine("\nSchedule complete after [0-9]+ s\n");
const std::string timeoutEnd =
    "% complete when the timeout ended the run (-t sets a longer wait)\n";

// ---- one carousel, every way of reading it ---------------------------------------

// The programmes of the carousel, by channel in the order of channels.conf, by
// start within a channel.
const std::vector<std::string> carouselTitles = {"One now",   "One next",   "One later",
                                                 "Two now",   "Two next",   "Two later",
                                                 "Three now", "Three next", "Three later"};

TEST(OnePass, OneCarouselGivesOneDocumentHoweverItIsRead) {
    const std::vector<Record> records = carousel();
    RunResult file = runFile(sectionStreamOf(eventSections(records)), {"-s"});
    ASSERT_EQ(file.status, 0);
    EXPECT_EQ(titles(file.out), carouselTitles) << file.out;
    EXPECT_EQ(countOf(file.out, "<channel "), 3u);
    struct Case {
        std::string name;
        std::string out;
        std::string err;
    };
    std::vector<Case> cases;
    RunResult recording = runFile(recordingOf(records), {"-s"});
    EXPECT_EQ(recording.status, 0);
    cases.push_back({"a recording", recording.out, ""});
    RunResult reversed = runFile(sectionStreamOf(eventSections(rotated(records, 6))), {"-s"});
    cases.push_back({"a file of another order", reversed.out, ""});
    // Tuned in at several points of the carousel: the device and the pipe end
    // once the schedule is complete (on the device, with its SDT settled).
    for (size_t point : {0, 3, 5, 8, 11}) {
        std::vector<FeedRecord> feed = feedOf(rotated(records, point), 3, 40);
        TimedRun device = runLive(feed, {"-t", "2"});
        EXPECT_EQ(device.result.run.status, 0);
        cases.push_back({"the device at " + std::to_string(point), device.result.run.out,
                         device.result.run.err});
        TimedRun pipe = runLive(feed, {"-t", "2"}, true);
        EXPECT_EQ(pipe.result.run.status, 0);
        cases.push_back(
            {"the pipe at " + std::to_string(point), pipe.result.run.out, pipe.result.run.err});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.out, file.out);
        if (!c.err.empty()) {
            EXPECT_TRUE(std::regex_search(c.err, completeLine)) << c.err;
        }
    }
}

// ---- the latest version ----------------------------------------------------------

Bytes versioned(uint8_t version, uint8_t number, const std::vector<Event>& events) {
    return eventSection({0x50, 1, number, 1, 1, 1, version}, events);
}

// Service 1's schedule changes version in the middle of a round: section 0 of
// version 0, then section 1 and the next round in version 1. Without -u each
// event is written once, in its latest version; with -u every version, in the
// order received; from a file as from the device.
TEST(OnePass, AVersionChangeMidCarousel) {
    const std::vector<Record> rounds = {
        {versioned(0, 0, {{40, 0, "Old first"}, {41, 1, "Old second"}})},
        {versioned(1, 1, {{42, 2, "New third"}})},
        {versioned(1, 0, {{40, 0, "New first"}, {41, 1, "New second"}})},
        {versioned(1, 1, {{42, 2, "New third"}})},
        {versioned(1, 0, {{40, 0, "New first"}, {41, 1, "New second"}})},
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        {"the latest version", {}, {"New first", "New second", "New third"}},
        {"every version with -u",
         {"-u"},
         {"Old first", "New first", "Old second", "New second", "New third"}},
    };
    std::vector<Timed> device = settlingAt(100);
    for (size_t i = 0; i < rounds.size(); ++i)
        device.push_back({200 + 50 * static_cast<int>(i), rounds[i].bytes});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult file = runFile(sectionStreamOf(eventSections(rounds)), c.args);
        EXPECT_EQ(file.status, 0);
        EXPECT_EQ(titles(file.out), c.titles);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-t", "2"});
        TimedRun live = runLive(feedAt(device), args);
        EXPECT_EQ(live.result.run.out, file.out);
    }
}

// An event carried by the present/following table and by the schedule: the
// present/following version is written, whichever comes first.
TEST(OnePass, PresentFollowingOverScheduleInEitherOrder) {
    Bytes presentFollowing = eventSection({0x4E, 1, 0, 1, 1}, {{50, 0, "Fresh"}});
    Bytes schedule = eventSection({0x50, 1, 0, 0, 0}, {{50, 0, "Stale"}, {51, 1, "After"}});
    RunResult first = runFile(concat({presentFollowing, schedule}));
    RunResult second = runFile(concat({schedule, presentFollowing}));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(titles(first.out), (std::vector<std::string>{"Fresh", "After"}));
    EXPECT_EQ(second.out, first.out);
}

// ---- how a live run ends -------------------------------------------------------

// Six schedule sections half a second apart, a round of 3 s, with -t 2; section
// 4 is lost in the first round. The run does not end at the timeout after the
// last new section (at 4.6 s): it waits for a round and a half, meets the lost
// section in the second round, and ends there, complete, with every programme.
TEST(OnePass, ASectionLostOnceOnACycleLongerThanTheTimeout) {
    std::vector<Timed> timeline = settlingAt(100);
    for (int loop = 0; loop < 3; ++loop)
        for (uint8_t number = 0; number < 6; ++number) {
            if (loop == 0 && number == 4) continue; // lost
            timeline.push_back(
                {100 + 3000 * loop + 500 * number,
                 eventSection({0x50, 1, number, 5, 5}, {{static_cast<uint16_t>(60 + number), number,
                                                         "Part " + std::to_string(number)}})});
        }
    TimedRun run = runLive(feedAt(timeline), {"-t", "2"});
    EXPECT_EQ(run.result.run.status, 0);
    EXPECT_EQ(countOf(run.result.run.out, "<programme "), 6u);
    EXPECT_TRUE(std::regex_search(run.result.run.err, completeLine)) << run.result.run.err;
    // The loss at 2.1 s, the lost section at 5.1 s: the end within a round and
    // a half of the loss (6.6 s), complete (as asserted above), not by the
    // timeout after the feed's 8.6 s; the upper bound only keeps it short of
    // that on a loaded machine.
    EXPECT_GE(run.elapsedMs, 5100);
    EXPECT_LT(run.elapsedMs, 8600 + 2000);
}

// A pipe that stays open and goes quiet ends about -t seconds after its last
// byte, its schedule incomplete.
TEST(OnePass, AQuietPipeEndsByItsTimeout) {
    std::vector<FeedRecord> feed = {
        {0, eventSection({0x50, 1, 0, 1, 1}, {{70, 0, "First"}})},
        {300, eventSection({0x50, 2, 0, 1, 1}, {{71, 0, "Second"}})},
        {300, eventSection({0x50, 3, 0, 1, 1}, {{72, 0, "Third"}})},
    };
    TimedRun run = runLive(feed, {"-t", "2"}, true);
    EXPECT_EQ(run.result.run.status, 0);
    EXPECT_EQ(countOf(run.result.run.out, "<programme "), 3u);
    EXPECT_NE(run.result.run.err.find(timeoutEnd), std::string::npos) << run.result.run.err;
    // The last byte at 0.6 s; the upper bound is generous for a loaded machine.
    EXPECT_GE(run.elapsedMs, 2600);
    EXPECT_LT(run.elapsedMs, 3 * 2600);
}

// A device whose SDT never settles (section 1 of its two never comes): its
// complete schedule does not end the run, which ends by the wait for news, the
// timeout after its last new section, while the carousel still comes round.
TEST(OnePass, ADeviceWhoseSdtNeverSettles) {
    Bytes halfSdt =
        sdtSection({.lastSectionNumber = 1, .originalNetworkId = 1}, {namedService(1, "One")});
    std::vector<Timed> timeline;
    for (int round = 0; round < 40; ++round) {
        timeline.push_back({300 * round, eventSection({0x50, 1, 0, 1, 1}, {{80, 0, "First"}})});
        timeline.push_back({300 * round + 100, halfSdt, 0x11});
        timeline.push_back(
            {300 * round + 200, eventSection({0x50, 1, 1, 1, 1}, {{81, 1, "Second"}})});
    }
    TimedRun run = runLive(feedAt(timeline), {"-t", "1"});
    EXPECT_EQ(run.result.run.status, 0);
    EXPECT_EQ(countOf(run.result.run.out, "<programme "), 2u);
    EXPECT_FALSE(std::regex_search(run.result.run.err, completeLine)) << run.result.run.err;
    EXPECT_NE(run.result.run.err.find(timeoutEnd), std::string::npos) << run.result.run.err;
    // The last news at 0.2 s, and a wait of the longer of 1 s and a round and a
    // half (0.45 s); the feed lasts 12 s.
    EXPECT_GE(run.elapsedMs, 1200);
    EXPECT_LT(run.elapsedMs, 10000);
}

// Service 1's present/following every 200 ms, and another transport stream's
// schedule, two sections each once a 3 s round, behind it, its service flagged
// for its schedule in the SDT of the other transport streams: the quick round
// of the present/following does not pass for the schedule's, and the run ends
// only once the schedule has come round, with every programme.
TEST(OnePass, AFastPresentFollowingWithASlowOtherSchedule) {
    Bytes present = eventSection({0x4E, 1, 0, 1, 1}, {{90, 0, "Present"}});
    Bytes following = eventSection({0x4E, 1, 1, 1, 1}, {{91, 1, "Following"}});
    Bytes first = eventSection({0x60, 3, 0, 1, 1, 2}, {{92, 2, "Other first"}});
    Bytes second = eventSection({0x60, 3, 1, 1, 1, 2}, {{93, 3, "Other second"}});
    std::vector<Timed> timeline = settlingAt(100);
    Bytes otherSdt = namingSdt(0x46, 2, {3}, 2);
    timeline.insert(timeline.end(), {{100, otherSdt, 0x11}, {100, otherSdt, 0x11}});
    for (int step = 0; step < 40; ++step)
        timeline.push_back({100 + 200 * step, step % 2 == 0 ? present : following});
    for (int round = 0; round < 3; ++round) {
        timeline.push_back({1100 + 3000 * round, first});
        timeline.push_back({2100 + 3000 * round, second});
    }
    TimedRun run = runLive(feedAt(timeline), {"-t", "2"});
    EXPECT_EQ(run.result.run.status, 0);
    EXPECT_EQ(titles(run.result.run.out),
              (std::vector<std::string>{"Present", "Following", "Other first", "Other second"}));
    EXPECT_TRUE(std::regex_search(run.result.run.err, completeLine)) << run.result.run.err;
    // The schedule's first section at 1.1 s comes round at 4.1 s; the feed lasts
    // 8 s, and the timeout after it would end the run at 10 s.
    EXPECT_GE(run.elapsedMs, 4100);
    EXPECT_LT(run.elapsedMs, 10000);
}

// A sub-table whose version moves on at every round (0, 11, 22, ...) and never
// completes one: from its third version its sections are no news, and with -t 2
// the run ends some 2 s after the last news, not at the end of the 20 s feed.
TEST(OnePass, AVersionThatMovesOnEveryRound) {
    std::vector<Timed> timeline = settlingAt(100);
    uint8_t version = 0;
    for (int round = 0; round < 40; ++round)
        for (uint8_t number : {0, 1}) {
            Event event{static_cast<uint16_t>(100 + number), number, "Churn"};
            timeline.push_back(
                {100 + 500 * round + 250 * number, versioned(version, number, {event})});
            version = static_cast<uint8_t>((version + 11) % 32);
        }
    TimedRun run = runLive(feedAt(timeline), {"-t", "2"});
    EXPECT_EQ(run.result.run.status, 0);
    EXPECT_EQ(countOf(run.result.run.out, "<programme "), 2u);
    EXPECT_NE(run.result.run.err.find(timeoutEnd), std::string::npos) << run.result.run.err;
    // The second version, the last news, at 0.35 s, the third at 0.6 s.
    EXPECT_GE(run.elapsedMs, 2350);
    EXPECT_LT(run.elapsedMs, 15000);
}

// --max-time ends a live run whose schedule never completes and whose
// sections are all news (a new service every 200 ms, for 12 s).
TEST(OnePass, MaxTimeEndsARunThatNeverCompletes) {
    std::vector<Timed> timeline = settlingAt(100);
    for (uint16_t service = 1; service <= 60; ++service)
        timeline.push_back(
            {100 + 200 * service, eventSection({0x50, service, 0, 1, 1}, {{1, 0, "Show"}})});
    TimedRun run = runLive(feedAt(timeline), {"--max-time", "5", "-t", "2"});
    EXPECT_EQ(run.result.run.status, 0);
    EXPECT_NE(run.result.run.err.find("% complete when --max-time ended the run (--max-time sets "
                                      "a longer limit)\n"),
              std::string::npos)
        << run.result.run.err;
    EXPECT_GE(run.elapsedMs, 5000);
    EXPECT_LT(run.elapsedMs, 3 * 5000);
    EXPECT_TRUE(endsWith(run.result.run.out, documentTail));
    // Some 24 services came in the five seconds, each with its programme.
    size_t programmes = countOf(run.result.run.out, "<programme ");
    EXPECT_GE(programmes, 15u);
    EXPECT_LE(programmes, 30u);
}

} // namespace
