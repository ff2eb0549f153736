// SPDX-License-Identifier: GPL-2.0-or-later
// The schedule bitmaps: which sections are new, when the schedule is complete,
// the share received, the bound on sub-tables, and the end report's lines.
#include "events/schedule_bitmaps.h"
#include "helpers/fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A section header as a test writes it: the fields that matter first.
struct Sec {
    // The members are in the order the brace initialisers below rely on: table, service, section,
    // last section, segment's last section, last table, version, stream, network. Sec{0x50, 1, 0,
    // 1, 1, 0, 5} is thus version 5 of section 0 of 0 to 1. Moving a member changes the meaning of
    // every positional case without a compile error.
    uint8_t tableId = 0x4E;
    uint16_t serviceId = 1;
    uint8_t section = 0;
    uint8_t last = 0;
    uint8_t segmentLast = 0;
    // 0 stands for "the section's own table": headerOf() puts tableId in its place, so a case that
    // does not care about further tables announces none.
    uint8_t lastTableId = 0;
    uint8_t version = 0;
    // Stream and network default to 1, the same pair the completeness loop passes to
    // flagScheduleService(). Flags and sections of one service_id meet only because these agree.
    uint16_t streamId = 1;
    uint16_t networkId = 1;
};

// Builds the parsed header directly, so the bitmap tests do not depend on the bytes of a section;
// ReadsTheSectionHeader covers the parsing on its own.
EventSectionHeader headerOf(const Sec& s) {
    EventSectionHeader header;
    header.tableId = s.tableId;
    header.serviceId = s.serviceId;
    header.version = s.version;
    header.sectionNumber = s.section;
    header.lastSectionNumber = s.last;
    header.transportStreamId = s.streamId;
    header.originalNetworkId = s.networkId;
    header.segmentLastSectionNumber = s.segmentLast;
    header.lastTableId = s.lastTableId == 0 ? s.tableId : s.lastTableId;
    return header;
}

// A service of the actual SDT and its EIT flags.
struct Flag {
    uint16_t serviceId;
    bool schedule;
    bool presentFollowing;
    ScheduleRange range = ScheduleRange::Actual; // Other: an SDT of another transport stream
};

// A table_id belongs to the set when its bits under the mask equal the filter. Mask 0x00 lets
// every table through, 0xFE ignores the lowest bit and so takes 0x4E and 0x4F, and 0xFF takes 0x4E
// alone.
struct TableSet {
    uint8_t filter;
    uint8_t mask;
};
constexpr TableSet allTables{0x00, 0x00};
constexpr TableSet optionN{0x4E, 0xFE};
constexpr TableSet optionM{0x4E, 0xFF};

// Ties the reset and the free of the state to a scope, so every case starts from empty bitmaps and
// a failed ASSERT that leaves the test early still frees them.
struct Bitmaps {
    ScheduleBitmaps state;
    explicit Bitmaps(TableSet set = allTables) {
        resetScheduleBitmaps(state, set.filter, set.mask);
    }
    ~Bitmaps() { freeScheduleBitmaps(state); }
    SectionNews take(const Sec& s) { return takeScheduleSection(state, headerOf(s)); }
};

std::string reportOf(const ScheduleBitmaps& bitmaps) {
    char* text = nullptr;
    size_t size = 0;
    // The stream writes into a buffer it allocates itself. text and size are dependable only once
    // the stream is flushed or closed, hence fclose() before the string is built; the buffer then
    // belongs to the caller and is released with free() after the copy.
    FILE* to = open_memstream(&text, &size);
    writeScheduleReport(bitmaps, to);
    fclose(to);
    std::string lines(text, size);
    free(text);
    return lines;
}

// One run: the flags are set first, then the sections are taken in order, and the four results are
// compared after the last section only.
struct CompletenessCase {
    const char* name;
    TableSet set;
    std::vector<Flag> flags;
    std::vector<Sec> sections;
    bool complete;
    // Flagged services and announced tables that were never met are not in this number. They weigh
    // on the share instead, each as one section.
    uint64_t expected; // sections expected of sub-tables met
    uint64_t received;
    // Percent, rounded down, of the received sections over the expected ones plus one for each
    // table or flagged service not met. One section received of one, with one table still awaited,
    // gives 1 / (1 + 1) = 50; 4 of 19 gives 21. It stays at 99 while every section is there but
    // the round is not closed.
    int32_t share;
};

// Schedule sections of table 0x50, service 1, and of 0x51.
Sec s50(uint8_t section, uint8_t last, uint8_t segmentLast, uint8_t lastTable = 0x50) {
    // Version, stream and network keep their defaults; a case that needs another value there
    // spells out the whole Sec.
    return Sec{0x50, 1, section, last, segmentLast, lastTable};
}

// Complete takes two things: no expected section missing, and the run's reference section come
// round again. That is why many cases end by repeating their first section: without the repeat
// they would stop at 99 and test the round instead of the rule in their name.
TEST(ScheduleBitmaps, CompletenessFromTheHeaders) {
    // Sections are expected by segments of eight. With last section 15 and segment 0 ending at 1,
    // segment 0 asks for 2 sections and the unheard segment 1 for all 8, so 10. With last section
    // 9 the second segment holds only 8 and 9. A last table of 0x6F announced from 0x5F is cut to
    // 0x5F: the 15 tables 0x50 to 0x5E are awaited beside the one met, so 1 of 16, or 6 percent.
    const std::vector<CompletenessCase> cases = {
        {"present/following: one section of two",
         allTables,
         {},
         {{}, Sec{0x4E, 1, 0, 1}},
         false,
         2,
         1,
         50},
        {"present/following: both, and the first come round",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 1}, Sec{0x4E, 1, 1, 1}, Sec{0x4E, 1, 0, 1}},
         true,
         2,
         2,
         100},
        {"all sections but the first not come round",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 1}, Sec{0x4E, 1, 1, 1}},
         false,
         2,
         2,
         99},
        {"segment_last_section_number: the rest of a segment never comes",
         allTables,
         {},
         {s50(0, 15, 1), s50(1, 15, 1), s50(8, 15, 8), s50(0, 15, 1)},
         true,
         3,
         3,
         100},
        {"a segment not heard from yet is expected whole",
         allTables,
         {},
         {s50(0, 15, 1), s50(1, 15, 1), s50(0, 15, 1)},
         false,
         2 + 8,
         2,
         20},
        {"a segment_last_section_number past the segment's end is held to it",
         allTables,
         {},
         {s50(0, 15, 12), s50(0, 15, 12)},
         false,
         8 + 8,
         1,
         6},
        {"sections of a segment that disagree: the highest last section counts",
         allTables,
         {},
         {s50(0, 7, 3), s50(1, 7, 1), s50(0, 7, 0)},
         false,
         4,
         2,
         50},
        {"last_section_number ends the last segment",
         allTables,
         {},
         {s50(0, 9, 0), s50(8, 9, 9), s50(9, 9, 9), s50(0, 9, 0)},
         true,
         3,
         3,
         100},
        {"last_section_number: its last section missing",
         allTables,
         {},
         {s50(0, 9, 0), s50(8, 9, 9), s50(0, 9, 0)},
         false,
         3,
         2,
         66},
        {"last_table_id: the second table not met, counted as one section",
         allTables,
         {},
         {s50(0, 0, 0, 0x51), s50(0, 0, 0, 0x51)},
         false,
         1,
         1,
         50},
        {"last_table_id: both tables",
         allTables,
         {},
         {s50(0, 0, 0, 0x51), Sec{0x51, 1, 0, 0, 0, 0x51}, s50(0, 0, 0, 0x51)},
         true,
         2,
         2,
         100},
        {"last_table_id past the range is held to it",
         allTables,
         {},
         {Sec{0x5F, 1, 0, 0, 0, 0x6F}, Sec{0x5F, 1, 0, 0, 0, 0x6F}},
         false,
         1,
         1,
         6},
        {"a new version restarts its sub-table",
         allTables,
         {},
         {s50(0, 1, 1), s50(1, 1, 1), Sec{0x50, 1, 0, 1, 1, 0, 1}, Sec{0x50, 1, 0, 1, 1, 0, 1}},
         false,
         2,
         1,
         50},
        {"the new version whole",
         allTables,
         {},
         {s50(0, 1, 1), s50(1, 1, 1), Sec{0x50, 1, 0, 1, 1, 0, 1}, Sec{0x50, 1, 1, 1, 1, 0, 1},
          s50(0, 1, 1)},
         true,
         2,
         2,
         100},
        {"an older version is passed over",
         allTables,
         {},
         {Sec{0x50, 1, 0, 1, 1, 0, 5}, Sec{0x50, 1, 1, 1, 1, 0, 4}, Sec{0x50, 1, 0, 1, 1, 0, 5}},
         false,
         2,
         1,
         50},
        {"two networks with the same service_id and transport_stream_id",
         allTables,
         {},
         {Sec{0x4F, 1, 0, 1, 1, 0, 0, 7, 1}, Sec{0x4F, 1, 0, 1, 1, 0, 0, 7, 2},
          Sec{0x4F, 1, 1, 1, 1, 0, 0, 7, 1}, Sec{0x4F, 1, 0, 1, 1, 0, 0, 7, 1}},
         false,
         4,
         3,
         75},
        {"-n: present/following alone counts",
         optionN,
         {},
         {Sec{0x4E, 1, 0, 1}, Sec{0x4E, 1, 1, 1}, s50(0, 15, 7), Sec{0x4F, 2, 0, 0},
          Sec{0x4E, 1, 0, 1}},
         true,
         3,
         3,
         100},
        {"without -n the schedule counts too",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 1}, Sec{0x4E, 1, 1, 1}, s50(0, 15, 7), Sec{0x4F, 2, 0, 0},
          Sec{0x4E, 1, 0, 1}},
         false,
         2 + 16 + 1,
         4,
         21},
        {"-m: other transport streams do not count",
         optionM,
         {},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4F, 2, 0, 1}, Sec{0x4E, 1, 0, 0}},
         true,
         1,
         1,
         100},
        {"a service flagged in the SDT and never met",
         allTables,
         {{2, true, true}},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 1, 0, 0}},
         false,
         1,
         1,
         50},
        // The schedule section takes over as the reference of the round: it
        // must come round too.
        {"a flagged service met",
         allTables,
         {{1, true, true}, {2, false, true}},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 2, 0, 0}, s50(0, 0, 0), Sec{0x4E, 1, 0, 0}, s50(0, 0, 0)},
         true,
         3,
         3,
         100},
        {"a present/following section come round before the first schedule section",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 0}, s50(0, 0, 0), Sec{0x4E, 1, 0, 0}},
         false,
         2,
         2,
         99},
        {"a schedule section is not passed over for a present/following one come later",
         allTables,
         {},
         {s50(0, 0, 0), Sec{0x4E, 1, 0, 0}, Sec{0x4E, 1, 0, 0}},
         false,
         2,
         2,
         99},
        {"the schedule section come round",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 0}, s50(0, 0, 0), Sec{0x4E, 1, 0, 0}, s50(0, 0, 0)},
         true,
         2,
         2,
         100},
        {"a flagged service of another transport stream never met",
         allTables,
         {{2, true, false, ScheduleRange::Other}},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 1, 0, 0}},
         false,
         1,
         1,
         50},
        {"a service flagged for its schedule met only by present/following",
         allTables,
         {{1, true, true}},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 1, 0, 0}},
         false,
         1,
         1,
         50},
        {"the same with -n: its schedule does not count",
         optionN,
         {{1, true, true}},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 1, 0, 0}},
         true,
         1,
         1,
         100},
        {"a service without flags need not be met",
         allTables,
         {{2, false, false}},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 1, 0, 0}},
         true,
         1,
         1,
         100},
        {"the first section not come round",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 2, 0, 0}, Sec{0x4E, 2, 0, 0}},
         false,
         2,
         2,
         99},
        {"the first section come round",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 2, 0, 0}, Sec{0x4E, 1, 0, 0}},
         true,
         2,
         2,
         100},
        {"the first section come round in a new version",
         allTables,
         {},
         {Sec{0x4E, 1, 0, 0}, Sec{0x4E, 2, 0, 0}, Sec{0x4E, 1, 0, 0, 0, 0, 1}},
         true,
         2,
         2,
         100},
        {"nothing met", allTables, {{1, true, true}}, {}, false, 0, 0, 0},
    };
    for (const CompletenessCase& c : cases) {
        // Adds the case's name to any failure below, which would otherwise show only the shared
        // line of the loop.
        SCOPED_TRACE(c.name);
        // A fresh state for each case: sections, versions and the reference of the round must not
        // carry over to the next one.
        Bitmaps bitmaps(c.set);
        for (const Flag& flag : c.flags)
            flagScheduleService(bitmaps.state, flag.serviceId, 1, 1, flag.schedule,
                                flag.presentFollowing, flag.range);
        for (const Sec& s : c.sections)
            bitmaps.take(s);
        EXPECT_EQ(scheduleComplete(bitmaps.state), c.complete);
        EXPECT_EQ(bitmaps.state.expectedSections, c.expected);
        EXPECT_EQ(bitmaps.state.receivedSections, c.received);
        EXPECT_EQ(scheduleShare(bitmaps.state), c.share);
    }
}

// news holds one answer per section, in the order taken, so the two lists must be equally long for
// the comparison to pass.
struct NewsCase {
    const char* name;
    std::vector<Sec> sections;
    std::vector<SectionNews> news;
};

TEST(ScheduleBitmaps, ASectionIsNewWhenItsBitWasNotSet) {
    using enum SectionNews;
    // Versions are compared modulo 32: 31 to 0 is a step forward and gives New, while 3 to 2 is a
    // step back and gives Repeat. The churn case moves on by 11 each time, 0, 11, 22 and then 33 -
    // 32 = 1, so its last version is still a newer one although its number is smaller. The
    // table_ids 0x4D and 0x70 lie just outside the event tables 0x4E to 0x6F.
    const std::vector<NewsCase> cases = {
        {"the same section twice", {s50(0, 1, 1), s50(0, 1, 1)}, {New, Repeat}},
        {"the next section", {s50(0, 1, 1), s50(1, 1, 1), s50(1, 1, 1)}, {New, New, Repeat}},
        {"the same section in another table or service",
         {s50(0, 1, 1), Sec{0x51, 1, 0, 1, 1}, Sec{0x50, 2, 0, 1, 1}},
         {New, New, New}},
        {"the same section of another network",
         {Sec{0x50, 1, 0, 0, 0, 0, 0, 1, 1}, Sec{0x50, 1, 0, 0, 0, 0, 0, 1, 2}},
         {New, New}},
        {"a new version", {s50(0, 1, 1), Sec{0x50, 1, 0, 1, 1, 0, 1}}, {New, New}},
        {"a version across the wrap of 32",
         {Sec{0x50, 1, 0, 0, 0, 0, 31}, Sec{0x50, 1, 0, 0, 0, 0, 0}},
         {New, New}},
        {"an older version",
         {Sec{0x50, 1, 0, 0, 0, 0, 3}, Sec{0x50, 1, 0, 0, 0, 0, 2}},
         {New, Repeat}},
        // A sub-table whose version moves on at every round: from its third
        // version in the run its new sections are churn, no news.
        {"the third version and later are churn",
         {Sec{0x50, 1, 0, 1, 1, 0, 0}, Sec{0x50, 1, 0, 1, 1, 0, 11}, Sec{0x50, 1, 0, 1, 1, 0, 22},
          Sec{0x50, 1, 1, 1, 1, 0, 22}, Sec{0x50, 1, 1, 1, 1, 0, 22}, Sec{0x50, 1, 0, 1, 1, 0, 1}},
         {New, New, Churn, Churn, Repeat, Churn}},
        {"versions count per sub-table",
         {Sec{0x50, 1, 0, 0, 0, 0, 0}, Sec{0x50, 1, 0, 0, 0, 0, 1}, Sec{0x50, 2, 0, 0, 0, 0, 2},
          Sec{0x51, 1, 0, 0, 0, 0, 3}},
         {New, New, New, New}},
        {"a section past its own last_section_number", {s50(2, 1, 1)}, {Unknown}},
        {"a table_id of no event table",
         {Sec{0x70, 1, 0, 0}, Sec{0x4D, 1, 0, 0}},
         {Unknown, Unknown}},
    };
    for (const NewsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmaps bitmaps;
        std::vector<SectionNews> news;
        for (const Sec& s : c.sections)
            news.push_back(bitmaps.take(s));
        // Comparing the whole vectors checks the order of the answers too, and not only how often
        // each occurs.
        EXPECT_EQ(news, c.news);
    }
}

// Past 65,536 sub-tables the schedule is not followed: nothing is new or a
// repeat any more, and it is never complete.
TEST(ScheduleBitmaps, TheBoundOnSubTables) {
    Bitmaps bitmaps;
    // Each service_id from 0 to 65,535 makes one sub-table of table 0x50, which fills the bound
    // exactly. The counter is 32 bits wide because a 16-bit one would wrap to 0 before reaching
    // 65,536.
    for (uint32_t i = 0; i < maxScheduleSubTables; ++i) {
        Sec s{0x50, static_cast<uint16_t>(i), 0, 0, 0};
        // ASSERT rather than EXPECT: the first wrong answer ends the test instead of printing up
        // to 65,536 failures.
        ASSERT_EQ(bitmaps.take(s), SectionNews::New) << i;
    }
    EXPECT_EQ(bitmaps.state.tableCount, maxScheduleSubTables);
    // Reaching the bound is not yet overflowing; only a sub-table beyond it sets the flag.
    EXPECT_FALSE(bitmaps.state.overflowed);
    // Service 0 was the first section of the run, so this repeat also closes the round. The
    // completeness check that follows needs it.
    EXPECT_EQ(bitmaps.take(Sec{0x50, 0, 0, 0, 0}), SectionNews::Repeat);
    EXPECT_TRUE(scheduleComplete(bitmaps.state));
    // All service_ids of table 0x50 are used up, so another table is needed to make one sub-table
    // too many.
    EXPECT_EQ(bitmaps.take(Sec{0x51, 0, 0, 0, 0}), SectionNews::Unknown);
    EXPECT_TRUE(bitmaps.state.overflowed);
    // The very section that was a Repeat before the overflow is now Unknown: the overflow holds
    // for the sub-tables already met as well.
    EXPECT_EQ(bitmaps.take(Sec{0x50, 0, 0, 0, 0}), SectionNews::Unknown);
    EXPECT_FALSE(scheduleComplete(bitmaps.state));
    // The sub-table that was turned down has not been counted.
    EXPECT_EQ(bitmaps.state.tableCount, maxScheduleSubTables);
    std::string report = reportOf(bitmaps.state);
    const std::string notFollowed =
        "Schedule not followed past 65,536 sub-tables: its completeness is not known\n";
    // Guards the subtraction below: with a shorter report the unsigned difference would wrap and
    // substr() would throw.
    ASSERT_GE(report.size(), notFollowed.size());
    EXPECT_EQ(report.substr(report.size() - notFollowed.size()), notFollowed);
    // rfind() with position 0 can match only at the start, so this tests the first line of the
    // report without searching the rest.
    EXPECT_EQ(report.rfind("Schedule (actual): 65,536 services, 65,536 of 65,536 sections\n", 0),
              0u);
}

// The header fields as the fixture builder lays them out.
TEST(ScheduleBitmaps, ReadsTheSectionHeader) {
    // Every field gets a value of its own, and the 16-bit ones have two different bytes, so
    // swapped fields or a swapped byte order show up.
    SectionFixture fixture;
    fixture.tableId = 0x61;
    fixture.serviceId = 0x1234;
    fixture.version = 17;
    fixture.sectionNumber = 9;
    fixture.lastSectionNumber = 23;
    fixture.transportStreamId = 0xABCD;
    fixture.originalNetworkId = 0x2345;
    fixture.segmentLastSectionNumber = 10;
    fixture.lastTableId = 0x63;
    Bytes section = eitSection(fixture, Bytes{});
    EventSectionHeader header;
    ASSERT_TRUE(
        readEventSectionHeader(section.data(), static_cast<int32_t>(section.size()), header));
    EXPECT_EQ(header.tableId, 0x61);
    EXPECT_EQ(header.serviceId, 0x1234);
    EXPECT_EQ(header.version, 17);
    EXPECT_EQ(header.sectionNumber, 9);
    EXPECT_EQ(header.lastSectionNumber, 23);
    EXPECT_EQ(header.transportStreamId, 0xABCD);
    EXPECT_EQ(header.originalNetworkId, 0x2345);
    EXPECT_EQ(header.segmentLastSectionNumber, 10);
    EXPECT_EQ(header.lastTableId, 0x63);
    // One byte too few: an EIT section without events has 14 bytes up to last_table_id and 4 of
    // CRC, 18 in all.
    EXPECT_FALSE(readEventSectionHeader(section.data(), 17, header));
    // Table 0x42 is an SDT. Its body of 20 bytes is long enough, so the refusal comes from the
    // table_id and not from the length.
    Bytes other = rawSection(0x42, Bytes(20, 0));
    EXPECT_FALSE(readEventSectionHeader(other.data(), static_cast<int32_t>(other.size()), header));
}

// Six services of 256 sections each (no segment heard from but the first),
// service k with k sections received; one service of another stream whole.
TEST(ScheduleBitmaps, TheEndReport) {
    Bitmaps bitmaps;
    // Service k takes sections 0 to k - 1, all in segment 0, so 1 + 2 + ... + 6 = 21 are received.
    // Each service expects 8 sections of segment 0 and 248 of the segments not heard from, 256 in
    // all, and 6 * 256 = 1,536.
    for (uint16_t service = 1; service <= 6; ++service)
        for (uint8_t section = 0; section < service; ++section)
            bitmaps.take(Sec{0x50, service, section, 255, 7});
    // Table 0x60 belongs to the other transport streams and gets its own heading. Nothing is
    // missing there, so no "Most missing" line follows it.
    bitmaps.take(Sec{0x60, 7, 0, 0, 0, 0x60, 0, 9, 1});
    EXPECT_EQ(reportOf(bitmaps.state),
              "Schedule (actual): 6 services, 21 of 1,536 sections\n"
              "  Most missing: service 1 (255), service 2 (254), service 3 (253), service 4 "
              "(252), service 5 (251)\n"
              "Schedule (other): 1 service, 1 of 1 sections\n");
    ScheduleRangeReport actual = reportScheduleRange(bitmaps.state, ScheduleRange::Actual);
    EXPECT_EQ(actual.services, 6u);
    // The list stops at five services, the most missing first: service 6, with 250 missing, is
    // left out.
    EXPECT_EQ(actual.mostCount, 5);
}

TEST(ScheduleBitmaps, TheReportNamesMissingTablesAndUnmetServices) {
    Bitmaps bitmaps;
    // Service 9 is flagged but never met. It is not among the services counted, yet it adds one
    // expected section and appears with 1 missing.
    flagScheduleService(bitmaps.state, 9, 1, 1, true, false);
    // Table 0x50 is whole but announces tables up to 0x52, so 0x51 and 0x52 are awaited as one
    // section each. With service 9 that makes 1 of 1 + 2 + 1 = 4.
    bitmaps.take(s50(0, 0, 0, 0x52));
    // Met at table 0x61, so the lower table 0x60 is awaited too. Section 1 and table 0x60 make 2
    // missing, 1 of 3 received. In this range the report names the stream along with the service.
    bitmaps.take(Sec{0x61, 3, 0, 1, 1, 0x61, 0, 4, 1});
    EXPECT_EQ(reportOf(bitmaps.state),
              "Schedule (actual): 1 service, 1 of 4 sections\n"
              "  Most missing: service 1 (2), service 9 (1)\n"
              "  Awaiting: the schedule of service 9, flagged in the SDT, not met\n"
              "  Awaiting: table 0x51 of service 1 announced, not met\n"
              "  Awaiting: table 0x52 of service 1 announced, not met\n"
              "Schedule (other): 1 service, 1 of 3 sections\n"
              "  Most missing: service 3 of TS 4 (2)\n"
              "  Awaiting: table 0x60 of service 3 of TS 4 announced, not met\n");
    // With no section taken and no service flagged the report is empty, without even a heading.
    Bitmaps empty;
    EXPECT_EQ(reportOf(empty.state), "");
}

} // namespace
