// SPDX-License-Identifier: GPL-2.0-or-later
// The end of a live run by its schedule, end to end through the demux stand-in:
// a carousel in a loop ends one gap after its last section first came, a slow
// carousel ends by the timer with its share; the status line's cadence on a
// standard error that is no terminal; the end report on the captures.
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "events/schedule_bitmaps.h"
#include "helpers/capture.h"
#include "helpers/demux_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "input/section_reader.h"

#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";

// On the stand-in's demux, with an SDT that settles at once, so that the event
// sections wait for the channel list as briefly as they can: the SDT's two
// sections come first, and count in the status line. The channel list names the
// carousels' services 1 to 3, which are met after it is written. The feed's
// timeline starts with the event filter, and the SDT's filter is set just after
// it: its first section waits 100 ms, so that the filter is there to take it.
TimedRun runOnDemux(const std::vector<std::string>& args, const std::vector<FeedRecord>& feed) {
    StandInOptions options;
    options.args = {"-i", standInDemuxPath};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.files["channels.conf"] = "One:0:0:0:0:1\nTwo:0:0:0:0:2\nThree:0:0:0:0:3\n";
    options.feed = {{100, settlingSdt(), 0x11}, {0, settlingSdt(), 0x11}};
    options.feed.insert(options.feed.end(), feed.begin(), feed.end());
    options.watchdogMs = 30000;
    options.awaitFilterMs = 2000; // and waits for it however slow the machine
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    TimedRun run;
    run.result = runWithStandIn(options);
    run.elapsedMs = millisecondsSince(start);
    return run;
}

// One section of a carousel, with one titled event of its own.
struct CarouselSection {
    uint8_t tableId;
    uint16_t serviceId;
    uint8_t number;
    uint8_t last;
    uint8_t segmentLast;
    uint8_t lastTableId;
    uint16_t streamId = 1;
};

Bytes sectionOf(const CarouselSection& s, uint16_t eventId) {
    SectionFixture header = carouselHeader(s.tableId, s.serviceId, s.number, s.last, s.segmentLast,
                                           s.lastTableId, s.streamId);
    return titledEventSection(header, eventId, "Event " + std::to_string(eventId));
}

// The carousel played `loops` times, every section `gapMs` after the one before.
std::vector<FeedRecord> loopOf(const std::vector<CarouselSection>& carousel, int loops, int gapMs) {
    std::vector<FeedRecord> feed;
    for (int loop = 0; loop < loops; ++loop)
        for (size_t i = 0; i < carousel.size(); ++i)
            feed.push_back(
                {feed.empty() ? 0 : gapMs, sectionOf(carousel[i], static_cast<uint16_t>(100 + i))});
    return feed;
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// What standard error holds from the last status line on.
std::string fromLastStatus(const std::string& err) {
    size_t last = err.rfind("Status: ");
    return last == std::string::npos ? "" : err.substr(last);
}

// Two services of the actual transport stream and one of another, their
// present/following and schedule tables: segments cut short by
// segment_last_section_number, a service whose schedule spans two tables.
const std::vector<CarouselSection> carousel = {
    {0x4E, 1, 0, 1, 1, 0x4E},  {0x4E, 1, 1, 1, 1, 0x4E},    {0x4E, 2, 0, 1, 1, 0x4E},
    {0x4E, 2, 1, 1, 1, 0x4E},  {0x4F, 3, 0, 1, 1, 0x4F, 2}, {0x4F, 3, 1, 1, 1, 0x4F, 2},
    {0x50, 1, 0, 15, 1, 0x51}, {0x50, 1, 1, 15, 1, 0x51},   {0x50, 1, 8, 15, 8, 0x51},
    {0x51, 1, 0, 0, 0, 0x51},  {0x50, 2, 0, 7, 0, 0x50},    {0x60, 3, 0, 0, 0, 0x60, 2},
};

// The run ends when the carousel's first schedule section (the slowest class of
// table met: its seventh section) comes round again, with every event, long
// before the timer would have ended it.
TEST(ScheduleEnd, ACarouselInALoopEndsWhenItsFirstScheduleSectionComesRound) {
    const int gapMs = 150;
    TimedRun run = runOnDemux({"-t", "5"}, loopOf(carousel, 3, gapMs));
    const RunResult& result = run.result.run;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(countOf(result.out, "<programme "), carousel.size());
    // Every section of the first round, and the first seven of the second, after
    // the SDT's two.
    static const std::regex complete("Schedule complete after [0-9]+ s\n");
    std::string end = fromLastStatus(result.err);
    std::string status = "Status: " + std::to_string(carousel.size() + 9) + " pkts, " +
                         std::to_string(carousel.size()) +
                         " prgms, 0 updates, 0 invalid, 0 CRC err 100% of the schedule\n";
    ASSERT_EQ(end.rfind(status, 0), 0u) << result.err;
    std::string rest = end.substr(status.size());
    std::smatch found;
    ASSERT_TRUE(std::regex_search(rest, found, complete)) << rest;
    EXPECT_EQ(found.position(0), 0);
    EXPECT_EQ(rest.substr(found.length(0)), "Schedule (actual): 2 services, 9 of 9 sections\n"
                                            "Schedule (other): 1 service, 3 of 3 sections\n");
    // The round and the way to the reference take 18 gaps; the timer alone
    // would have let it run 5 s past the whole feed of 35 gaps. The end by the
    // schedule is asserted above; the bound is generous for a loaded machine.
    EXPECT_LT(run.elapsedMs, 35 * gapMs + 5000);
}

// The same carousel with one section never sent: the run goes on to the timer,
// whose end says how far the schedule came: the share shown never goes back,
// so it stays at the 99% reached while every sub-table then known was whole,
// before the later ones raised what is expected (11 of 12 sections came).
TEST(ScheduleEnd, ACarouselThatLacksASectionEndsByTheTimer) {
    std::vector<CarouselSection> lacking = carousel;
    lacking.erase(lacking.begin() + 7); // section 1 of service 1's table 0x50
    TimedRun run = runOnDemux({"-t", "3"}, loopOf(lacking, 2, 100));
    const RunResult& result = run.result.run;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(countOf(result.out, "<programme "), lacking.size());
    EXPECT_EQ(fromLastStatus(result.err),
              "Status: 24 pkts, 11 prgms, 0 updates, 0 invalid, 0 CRC err 99% of the "
              "schedule\n"
              "Schedule 99% complete when the timeout ended the run (-t sets a longer wait)\n"
              "Schedule (actual): 2 services, 8 of 9 sections\n"
              "  Most missing: service 1 (1)\n"
              "Schedule (other): 1 service, 3 of 3 sections\n");
}

// A fast part (present/following of two services, 100 ms apart) and a slow part
// (the three sections of a schedule, one per round, 1.5 s after the fast part):
// with -t 1 the timer ends the run before the slow part's second section, and
// says so with the share received; a longer wait gets the whole schedule.
std::vector<FeedRecord> slowCarousel(int rounds) {
    const std::vector<CarouselSection> fast = {{0x4E, 1, 0, 1, 1, 0x4E},
                                               {0x4E, 1, 1, 1, 1, 0x4E},
                                               {0x4E, 2, 0, 1, 1, 0x4E},
                                               {0x4E, 2, 1, 1, 1, 0x4E}};
    std::vector<FeedRecord> feed;
    for (int round = 0; round < rounds; ++round) {
        uint8_t number = static_cast<uint8_t>(round % 3);
        feed.push_back({round == 0 ? 0 : 1500,
                        sectionOf({0x50, 1, number, 2, 2, 0x50}, static_cast<uint16_t>(number))});
        for (size_t i = 0; i < fast.size(); ++i)
            feed.push_back({100, sectionOf(fast[i], static_cast<uint16_t>(10 + i))});
    }
    return feed;
}

TEST(ScheduleEnd, ASlowPartWiderThanTheTimeoutEndsTheRunIncomplete) {
    TimedRun shortWait = runOnDemux({"-t", "1"}, slowCarousel(5));
    EXPECT_EQ(shortWait.result.run.status, 0);
    EXPECT_EQ(fromLastStatus(shortWait.result.run.err),
              "Status: 7 pkts, 5 prgms, 0 updates, 0 invalid, 0 CRC err 71% of the "
              "schedule\n"
              "Schedule 71% complete when the timeout ended the run (-t sets a longer wait)\n"
              "Schedule (actual): 2 services, 5 of 7 sections\n"
              "  Most missing: service 1 (2)\n");
    // A wait longer than the slow part's gap: every section, and the end as soon
    // as the first section has come round.
    TimedRun longWait = runOnDemux({"-t", "3"}, slowCarousel(5));
    EXPECT_EQ(longWait.result.run.status, 0);
    EXPECT_EQ(countOf(longWait.result.run.out, "<programme "), 7u);
    std::string end = fromLastStatus(longWait.result.run.err);
    EXPECT_EQ(end.rfind("Status: 18 pkts, 7 prgms, 0 updates, 0 invalid, 0 CRC err 100% of "
                        "the schedule\nSchedule complete after ",
                        0),
              0u)
        << end;
}

// An SDT section of the actual transport stream (1 of network 1, as the EIT
// fixtures' default) that names service 1 and sets both its EIT flags.
Bytes flaggingSdt() {
    Bytes name = descriptor(0x48, concat({{0x01, 0x00, 0x03}, bytesOf("One")}));
    Bytes body = {0x00,
                  0x01,
                  0xC1,
                  0x00,
                  0x00,
                  0x00,
                  0x01,
                  0xFF,
                  0x00,
                  0x01,
                  0xFF,
                  0x80,
                  static_cast<uint8_t>(name.size())};
    append(body, name);
    return rawSection(0x42, body);
}

// The SDT flags service 1 for its schedule and its present/following: on a
// device with -n only the latter counts, and the run ends as soon as it has come
// round; without -n the schedule that never comes keeps it going to the timer.
TEST(ScheduleEnd, ServicesFlaggedInTheSdtCountWithTheTableSet) {
    const std::vector<FeedRecord> feed = {
        {0, flaggingSdt(), 0x11},
        {50, sectionOf({0x4E, 1, 0, 1, 1, 0x4E}, 1)},
        {50, sectionOf({0x4E, 1, 1, 1, 1, 0x4E}, 2)},
        {50, flaggingSdt(), 0x11},
        {50, sectionOf({0x4E, 1, 0, 1, 1, 0x4E}, 1)},
    };
    auto runWith = [&feed](const std::vector<std::string>& more) {
        StandInOptions options;
        options.args = {"-i", standInDemuxPath};
        options.args.insert(options.args.end(), more.begin(), more.end());
        options.feed = feed;
        options.awaitFilterMs = 2000; // the SDT's filter starts after the event filter
        return runWithStandIn(options).run;
    };
    RunResult presentFollowing = runWith({"-n", "-t", "1"});
    EXPECT_EQ(presentFollowing.status, 0);
    EXPECT_EQ(countOf(presentFollowing.out, "<programme "), 2u);
    static const std::regex complete("Schedule complete after [0-9]+ s\n"
                                     "Schedule \\(actual\\): 1 service, 2 of 2 sections\n$");
    EXPECT_TRUE(std::regex_search(presentFollowing.err, complete)) << presentFollowing.err;
    RunResult everything = runWith({"-t", "1"});
    EXPECT_EQ(everything.status, 0);
    EXPECT_EQ(countOf(everything.out, "<programme "), 2u);
    const std::string end =
        "Schedule 66% complete when the timeout ended the run (-t sets a longer wait)\n"
        "Schedule (actual): 1 service, 2 of 3 sections\n"
        "  Most missing: service 1 (1)\n"
        "  Awaiting: the schedule of service 1, flagged in the SDT, not met\n";
    ASSERT_GE(everything.err.size(), end.size());
    EXPECT_EQ(everything.err.substr(everything.err.size() - end.size()), end);
}

// Standard error that is no terminal takes the status line at most once a
// second, the first a second after the start, and once more at the end.
TEST(ScheduleEnd, TheStatusLineAtMostOnceASecondAndAtTheEnd) {
    std::vector<FeedRecord> feed;
    for (uint16_t i = 0; i < 70; ++i) {
        SectionFixture header;
        header.serviceId = static_cast<uint16_t>(1 + i); // never complete: no round
        feed.push_back({i == 0 ? 0 : 50, titledEventSection(header, 1, "Event")});
    }
    TimedRun run = runOnDemux({"-t", "1"}, feed);
    const std::string& err = run.result.run.err;
    EXPECT_EQ(run.result.run.status, 0);
    static const std::regex line("Status: ([0-9]+) pkts, ");
    std::vector<int> counts;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it)
        counts.push_back(std::stoi((*it)[1].str()));
    // About 3.5 s of sections and a second of the timer.
    ASSERT_GE(counts.size(), 2u) << err;
    EXPECT_LE(counts.size(), static_cast<size_t>(run.elapsedMs / 1000 + 1)) << err;
    EXPECT_EQ(counts.back(), 72); // with the SDT's two
    // A second holds some 20 sections: the first line comes after about as many,
    // and each line after the one before by as many.
    EXPECT_GE(counts.front(), 12) << err;
    for (size_t i = 1; i + 1 < counts.size(); ++i)
        EXPECT_GE(counts[i] - counts[i - 1], 12) << err;
}

// On a terminal the status line is rewritten after every section, and once
// more at the end. script(1) gives the run a terminal.
TEST(ScheduleEnd, OnATerminalTheStatusLineAfterEverySection) {
    if (runShell("command -v script >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "script(1) is not installed";
    std::string dir = makeTempDir();
    Bytes stream;
    for (uint16_t i = 1; i <= 5; ++i)
        append(stream, titledEventSection(i, 1, "Event"));
    writeFile(dir + "/in.eit", stream);
    writeFile(dir + "/channels.conf", {});
    ShellResult run =
        runShell("cd " + dir +
                 " && TZ=UTC script -qec '" NIGHTJAR_BINARY " -i in.eit > /dev/null' /dev/null");
    EXPECT_EQ(run.status, 0);
    std::string lines;
    for (int i = 1; i <= 5; ++i)
        lines += "\rStatus: " + std::to_string(i) + " pkts, " + std::to_string(i) +
                 " prgms, 0 updates, 0 invalid, 0 CRC err 99% of the schedule";
    lines += "\rStatus: 5 pkts, 5 prgms, 0 updates, 0 invalid, 0 CRC err 99% of the schedule";
    EXPECT_NE(run.out.find(lines), std::string::npos) << run.out;
    std::filesystem::remove_all(dir);
}

// Through the router: the status line's figure follows the bitmaps, and past
// 65,536 sub-tables it says that the schedule is not followed.
TEST(ScheduleEnd, TheStatusFigureFollowsTheBitmaps) {
    RunState& run = freshRun();
    run.context.settings.silent = true;
    Bytes stream;
    for (uint32_t i = 0; i <= maxScheduleSubTables; ++i) {
        SectionFixture header;
        header.tableId = static_cast<uint8_t>(0x50 + i / 65536);
        header.serviceId = static_cast<uint16_t>(i);
        append(stream, eitSection(header, Bytes{}));
    }
    Bytes first = eitSection(
        SectionFixture{.tableId = 0x50, .lastSectionNumber = 1, .segmentLastSectionNumber = 1},
        Bytes{});
    int32_t afterFirst = 0;
    captureRun([&] {
        feedSectionBytes(run.context, run.reader, first.data(), first.size());
        afterFirst = run.context.counters.schedulePercent;
        feedSectionBytes(run.context, run.reader, stream.data(), stream.size());
    });
    EXPECT_EQ(afterFirst, 50);
    EXPECT_EQ(run.context.counters.sectionCount, 65538);
    EXPECT_EQ(run.context.counters.schedulePercent, scheduleShareNotFollowed);
}

// The status line's share never goes back: a sub-table met later raises what
// is expected, and the share stays at the highest shown until the schedule
// has more than that of its own; 100 only once it is complete.
TEST(ScheduleEnd, TheShareShownNeverGoesBack) {
    RunState& run = freshRun();
    run.context.settings.silent = true;
    auto section = [](uint16_t service, uint8_t number, uint8_t last) {
        return eitSection(SectionFixture{.tableId = 0x50,
                                         .serviceId = service,
                                         .sectionNumber = number,
                                         .lastSectionNumber = last,
                                         .segmentLastSectionNumber = last,
                                         .lastTableId = 0x50},
                          Bytes{});
    };
    struct Step {
        Bytes section;
        int32_t shown;
    };
    const std::vector<Step> steps = {
        {section(1, 0, 1), 50},
        {section(2, 0, 3), 50}, // 2 of 6: the share of before stays
        {section(2, 1, 3), 50},
        {section(2, 2, 3), 66}, // 4 of 6
        {section(1, 1, 1), 83},
        {section(2, 3, 3), 99}, // every section, but the first not come round
        {section(1, 0, 1), 100},
    };
    std::vector<int32_t> shown;
    captureRun([&] {
        for (const Step& step : steps) {
            feedSectionBytes(run.context, run.reader, step.section.data(), step.section.size());
            shown.push_back(run.context.counters.schedulePercent);
        }
    });
    std::vector<int32_t> expected;
    for (const Step& step : steps)
        expected.push_back(step.shown);
    EXPECT_EQ(shown, expected);
}

// The end report on the French recording, read as sections and as a transport
// stream with its SDT: every section that each sub-table announces has come.
// The recording's SDT of the other transport streams also flags services for
// their schedules that the recording never carried: 38 of them, one section
// each, are missing from the report of the transport stream.
TEST(ScheduleEnd, TheEndReportOnTheFrenchRecording) {
    struct Case {
        const char* file;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"fr-dttv-2019.eit", "Schedule (actual): 5 services, 95 of 95 sections\n"
                             "Schedule (other): 26 services, 52 of 52 sections\n"},
        {"fr-dttv-2019.ts",
         "Schedule (actual): 5 services, 95 of 95 sections\n"
         "Schedule (other): 26 services, 52 of 90 sections\n"
         "  Most missing: service 769 of TS 3 (1), service 770 of TS 3 (1), service 771 of TS 3 "
         "(1), service 772 of TS 3 (1), service 777 of TS 3 (1)\n"},
    };
    for (const Case& c : cases) {
        const std::string& report = c.report;
        const char* file = c.file;
        SCOPED_TRACE(file);
        std::string path = capturesDir + "/" + file;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no recording in " << capturesDir;
        RunOptions options;
        options.args = {"-d", "-i", path};
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 0);
        std::string end = fromLastStatus(run.err);
        size_t lineEnd = end.find('\n') + 1;
        EXPECT_EQ(end.substr(lineEnd, report.size()), report);
        EXPECT_NE(end.find(" 346 prgms, "), std::string::npos) << end;
        // -s: neither the status line nor the report.
        options.args.push_back("-s");
        EXPECT_EQ(runNightjar(options).err.find("Schedule"), std::string::npos);
    }
}

} // namespace
