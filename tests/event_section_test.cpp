// SPDX-License-Identifier: GPL-2.0-or-later
// The event walk through the real binary: which events become programme
// elements, what is counted, and every way the walk of a section ends.
#include "events/event_section.h"
#include "events/seen_events.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace {

// The opening tags of the programmes written, as "service/start" pairs, and the
// counters of the last status line (up to the CRC count; the schedule's share
// that follows is the bitmaps' own test).
struct WalkResult {
    std::vector<std::string> programmes;
    std::string lastStatus;
    std::string out;
};

WalkResult walk(const Bytes& stream, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-i", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions options;
    options.args = args;
    options.input = stream;
    options.inputIsFile = true;
    options.files = {{"channels.conf", ""}};
    RunResult run = runNightjar(options);
    WalkResult result;
    result.out = run.out;
    static const std::regex tag(
        "<programme channel=\"([0-9]+)\\.dvb\\.guide\" start=\"([0-9]{14}) \\+0000\" "
        "stop=\"[0-9]{14} \\+0000\">\n");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), tag), end; it != end; ++it)
        result.programmes.push_back((*it)[1].str() + "/" + (*it)[2].str());
    size_t last = run.err.rfind("Status:");
    if (last != std::string::npos)
        result.lastStatus = run.err.substr(last, run.err.find(" CRC err", last) + 8 - last);
    return result;
}

std::string counts(int sections, int programmes, int updates, int invalid) {
    return "Status: " + std::to_string(sections) + " pkts, " + std::to_string(programmes) +
           " prgms, " + std::to_string(updates) + " updates, " + std::to_string(invalid) +
           " invalid, 0 CRC err";
}

const time_t soon = time(nullptr) / 3600 * 3600 + 7200;

std::string stamp(time_t instant) {
    char text[32];
    struct tm parts;
    gmtime_r(&instant, &parts);
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

EventFixture titled(uint16_t id, time_t start = soon, const std::string& title = "Title") {
    EventFixture event;
    event.eventId = id;
    event.startTime = startTimeOf(start);
    event.descriptors = shortEvent("eng", bytesOf(title), {});
    return event;
}

EventFixture untitled(uint16_t id, Bytes descriptors) {
    EventFixture event = titled(id);
    event.descriptors = std::move(descriptors);
    return event;
}

Bytes section(uint16_t service, uint8_t version, const std::vector<EventFixture>& events,
              uint8_t tableId = 0x4E) {
    SectionFixture header;
    header.tableId = tableId;
    header.serviceId = service;
    header.version = version;
    return eitSection(header, events);
}

std::string programme(uint16_t service, time_t start = soon) {
    return std::to_string(service) + "/" + stamp(start);
}

const time_t later = soon + 3600;
const time_t longAgo = soon - 3 * 86400;

EventFixture undefinedStart(uint16_t id) {
    EventFixture event = titled(id);
    event.startTime = Bytes(5, 0xFF);
    return event;
}

struct WalkCase {
    const char* name;
    Bytes stream;
    std::vector<std::string> args;
    std::vector<std::string> programmes;
    std::string status;
};

void expectWalks(const std::vector<WalkCase>& cases) {
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        WalkResult result = walk(c.stream, c.args);
        EXPECT_EQ(result.programmes, c.programmes);
        EXPECT_EQ(result.lastStatus, c.status);
    }
}

TEST(EventWalk, WhichEventsAreWrittenAndCounted) {
    Bytes first = section(1, 5, {titled(1)});
    expectWalks({
        {"new event", first, {}, {programme(1)}, counts(1, 1, 0, 0)},
        {"same section twice", concat({first, first}), {}, {programme(1)}, counts(2, 1, 0, 0)},
        {"same and lower version",
         concat({first, section(1, 5, {titled(1)}), section(1, 4, {titled(1)})}),
         {},
         {programme(1)},
         counts(3, 1, 0, 0)},
        {"update with -u is written again",
         concat({first, section(1, 6, {titled(1), titled(2, later)})}),
         {"-u"},
         {programme(1), programme(1), programme(1, later)},
         counts(2, 3, 1, 0)},
        {"a second update needs a newer version",
         concat({first, section(1, 6, {titled(1)}), section(1, 6, {titled(1)})}),
         {"-u"},
         {programme(1), programme(1)},
         counts(3, 2, 1, 0)},
        {"two services with the same event_id",
         concat({first, section(2, 5, {titled(1)})}),
         {},
         {programme(1), programme(2)},
         counts(2, 2, 0, 0)},
        {"empty names are no title",
         section(1, 0,
                 {untitled(1, concat({shortEvent("eng", {}, bytesOf("text")),
                                      shortEvent("deu", {}, {})}))}),
         {},
         {},
         counts(1, 0, 0, 0)},
        {"a later named short event is a title",
         section(1, 0,
                 {untitled(1, concat({shortEvent("eng", {}, {}),
                                      shortEvent("deu", bytesOf("Name"), {})}))}),
         {},
         {programme(1)},
         counts(1, 1, 0, 0)},
        // Written with -d, and so a programme, not an invalid event.
        {"outside the window with -d is written",
         section(1, 0, {titled(1, longAgo), titled(2)}),
         {"-d"},
         {programme(1, longAgo), programme(1)},
         counts(1, 2, 0, 0)},
        // An event that is not written is still recorded: its next transmission
        // is a repeat.
        {"an untitled event is recorded",
         concat({section(1, 0, {untitled(1, contentDescriptor({{0x10, 0}}))}),
                 section(1, 0, {titled(1)})}),
         {},
         {},
         counts(2, 0, 0, 0)},
        {"an empty loop is recorded",
         concat({section(1, 0, {untitled(1, {})}), section(1, 0, {titled(1)})}),
         {},
         {},
         counts(2, 0, 0, 0)},
    });
}

// The walk of a section ends at a repeat of the same table and version only:
// every other event that is not written leaves the events behind it to be
// walked.
TEST(EventWalk, AnEventNotWrittenDoesNotHideTheOnesBehindIt) {
    struct Blocker {
        const char* name;
        Bytes before;             // what the stream held earlier
        EventFixture event;       // the event that is not written
        uint8_t tableId, version; // of the section that carries it
        std::vector<std::string> args;
        int sections, programmes, updates, invalid;
    };
    const std::vector<Blocker> blockers = {
        {"a repeat in another table",
         section(1, 21, {titled(1)}, 0x4E),
         titled(1),
         0x50,
         5,
         {},
         2,
         2,
         0,
         0},
        {"an older version", section(1, 6, {titled(1)}), titled(1), 0x4E, 5, {}, 2, 2, 0, 0},
        {"an update without -u", section(1, 5, {titled(1)}), titled(1), 0x4E, 6, {}, 2, 2, 1, 0},
        {"an empty loop", {}, untitled(1, {}), 0x4E, 0, {}, 1, 1, 0, 0},
        {"outside the window", {}, titled(1, longAgo), 0x4E, 0, {}, 1, 1, 0, 1},
        {"no title", {}, untitled(1, contentDescriptor({{0x10, 0}})), 0x4E, 0, {}, 1, 1, 0, 0},
        {"no title, with -d", {}, untitled(1, {0x4A, 0x00}), 0x4E, 0, {"-d"}, 1, 1, 0, 0},
        {"an undefined start", {}, undefinedStart(1), 0x4E, 0, {}, 1, 1, 0, 1},
        {"an undefined start, with -d", {}, undefinedStart(1), 0x4E, 0, {"-d"}, 1, 1, 0, 1},
    };
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.name);
        Bytes stream =
            concat({b.before, section(1, b.version, {b.event, titled(2, later)}, b.tableId)});
        WalkResult result = walk(stream, b.args);
        std::vector<std::string> expected;
        if (!b.before.empty()) expected.push_back(programme(1));
        expected.push_back(programme(1, later));
        EXPECT_EQ(result.programmes, expected);
        EXPECT_EQ(result.lastStatus, counts(b.sections, b.programmes, b.updates, b.invalid));
    }
}

// Version numbers belong to one sub-table: an event first met in the
// present/following table and then in a schedule section is neither a repeat
// nor an update there, and the new events behind it are written. The
// schedule section's own repeat still ends its walk at its first event of that
// table. The programmes of a channel come by start, the versions of one event
// (-u) in the order they came.
TEST(EventWalk, PresentFollowingEventsMetAgainInTheSchedule) {
    Bytes presentFollowing = section(1, 21, {titled(1), titled(2, later)}, 0x4E);
    Bytes schedule = section(
        1, 5, {titled(1), titled(2, later), titled(3, later + 3600), titled(4, later + 7200)},
        0x50);
    const std::vector<std::string> all = {programme(1), programme(1, later),
                                          programme(1, later + 3600), programme(1, later + 7200)};
    expectWalks({
        {"events behind the known ones are written",
         concat({presentFollowing, schedule}),
         {},
         all,
         counts(2, 4, 0, 0)},
        {"the schedule section again is a repeat at its first own event",
         concat({presentFollowing, schedule, schedule}),
         {},
         all,
         counts(3, 4, 0, 0)},
        {"a newer present/following version is an update of the events it recorded",
         concat({presentFollowing, schedule,
                 section(1, 22, {titled(3, later + 3600), titled(1)}, 0x4E)}),
         {"-u"},
         {programme(1), programme(1), programme(1, later), programme(1, later + 3600),
          programme(1, later + 7200)},
         counts(3, 5, 1, 0)},
    });
}

// The programmes come by start, events of one start by event_id: events 1 and
// 3 (of one start) before event 2.
TEST(EventWalk, ARepeatOfTheSameTableAndVersionEndsTheWalk) {
    Bytes first = section(1, 5, {titled(1)});
    expectWalks({
        {"the events behind a repeat are not looked at",
         concat({first, section(1, 5, {titled(2, later), titled(1), titled(3)}),
                 section(1, 5, {titled(3)})}),
         {},
         {programme(1), programme(1), programme(1, later)},
         counts(3, 3, 0, 0)},
        {"with -u and -d as well",
         concat({first, section(1, 5, {titled(1), titled(2, later)})}),
         {"-u", "-d"},
         {programme(1)},
         counts(2, 1, 0, 0)},
        {"a repeat of an event that was not written",
         concat({section(1, 5, {untitled(1, {})}), section(1, 5, {untitled(1, {}), titled(2)})}),
         {},
         {},
         counts(2, 0, 0, 0)},
    });
}

// version_number counts modulo 32: 0 follows 31, and 31 lies behind 0.
TEST(EventWalk, VersionsCountModulo32) {
    auto version = [](uint8_t v, uint16_t id = 1) { return section(1, v, {titled(id)}); };
    expectWalks({
        {"30, 31, 0 with -u are three versions",
         concat({version(30), version(31), version(0)}),
         {"-u"},
         {programme(1), programme(1), programme(1)},
         counts(3, 3, 2, 0)},
        {"30, 31, 0 without -u are two updates",
         concat({version(30), version(31), version(0)}),
         {},
         {programme(1)},
         counts(3, 1, 2, 0)},
        {"0 then 31 is an older version",
         concat({version(0), version(31)}),
         {"-u"},
         {programme(1)},
         counts(2, 1, 0, 0)},
        {"an older version leaves the record alone: the newer one is still a repeat",
         concat({version(0), version(31), version(0)}),
         {"-u"},
         {programme(1)},
         counts(3, 1, 0, 0)},
        {"15 ahead is newer",
         concat({version(20), version(3)}),
         {"-u"},
         {programme(1), programme(1)},
         counts(2, 2, 1, 0)},
        {"16 ahead is older",
         concat({version(20), version(4)}),
         {"-u"},
         {programme(1)},
         counts(2, 1, 0, 0)},
    });
}

// Only the event information tables are walked; any other sound section on the
// stream is counted and passed over.
TEST(EventWalk, OnlyEventTablesAreWalked) {
    for (uint8_t tableId : {0x42, 0x4D, 0x70, 0x72, 0x77, 0x4E, 0x4F, 0x50, 0x5F, 0x60, 0x6F}) {
        SCOPED_TRACE(static_cast<int>(tableId));
        bool walked = tableId >= 0x4E && tableId <= 0x6F;
        EXPECT_EQ(isEventTable(tableId), walked);
        WalkResult result = walk(section(9, 0, {titled(4)}, tableId));
        EXPECT_EQ(result.programmes,
                  walked ? std::vector<std::string>{programme(9)} : std::vector<std::string>{});
        EXPECT_EQ(result.lastStatus, counts(1, walked ? 1 : 0, 0, 0));
    }
    for (int tableId = 0; tableId < 256; ++tableId)
        EXPECT_EQ(isEventTable(static_cast<uint8_t>(tableId)), tableId >= 0x4E && tableId <= 0x6F)
            << tableId;
}

// A stuffing section passed over leaves nothing behind: the same event in an
// event table is new.
TEST(EventWalk, ASectionPassedOverRecordsNothing) {
    WalkResult result =
        walk(concat({section(9, 0, {titled(4)}, 0x72), section(9, 0, {titled(4)}, 0x72),
                     section(9, 0, {titled(4)}, 0x4E)}));
    EXPECT_EQ(result.programmes, std::vector<std::string>{programme(9)});
    EXPECT_EQ(result.lastStatus, counts(3, 1, 0, 0));
}

// A section whose current_next_indicator is 0 announces a version that is not
// valid yet: it is counted as a section and not walked, so the current section
// that follows it finds its events new, and a later next version of the same
// events writes no update.
TEST(EventWalk, ANextSectionIsCountedAndNotWalked) {
    SectionFixture next;
    next.serviceId = 9;
    next.version = 1;
    next.currentNext = false;
    SectionFixture current;
    current.serviceId = 9;
    Bytes nextSection = eitSection(next, {titled(4, soon, "Next")});
    Bytes currentSection = eitSection(current, {titled(4, soon, "Current")});
    const std::vector<WalkCase> cases = {
        {"next before current",
         concat({nextSection, currentSection}),
         {},
         {programme(9)},
         counts(2, 1, 0, 0)},
        {"next after current, with -u",
         concat({currentSection, nextSection}),
         {"-u"},
         {programme(9)},
         counts(2, 1, 0, 0)},
        {"next alone", nextSection, {}, {}, counts(1, 0, 0, 0)},
    };
    expectWalks(cases);
    WalkResult result = walk(concat({nextSection, currentSection}));
    EXPECT_NE(result.out.find(">Current</title>"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(">Next</title>"), std::string::npos) << result.out;
}

// An event whose start_time is all ones has no start: counted invalid, never
// written, recorded; a later version of it with a start is written.
TEST(EventWalk, AnUndefinedStartIsNeverWritten) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"-d"}, {"-d", "-u"}}) {
        SCOPED_TRACE(args.size());
        WalkResult result =
            walk(concat({section(1, 0, {undefinedStart(1)}), section(1, 1, {titled(1)})}), args);
        // The later version with a start is an update: written once, in that
        // version, with -u or without (no earlier version was stored to
        // replace or to repeat).
        EXPECT_EQ(result.programmes, std::vector<std::string>{programme(1)});
        EXPECT_EQ(result.out.find("2038"), std::string::npos);
        EXPECT_EQ(result.lastStatus, counts(2, 1, 1, 1));
    }
}

// What the walk tells its caller: the no-data timer restarts for a new event
// and for an update taken on with -u, whether written or not.
TEST(EventWalk, TheWalkReportsNewEventsAndWrittenUpdates) {
    struct Case {
        const char* name;
        std::vector<Bytes> before;
        Bytes section;
        bool keepUpdates;
        int32_t newEvents, writtenUpdates;
    };
    const std::vector<Case> cases = {
        {"two new events", {}, section(1, 0, {titled(1), titled(2, later)}), false, 2, 0},
        {"new events not written count too",
         {},
         section(1, 0, {untitled(1, {}), titled(2, longAgo), undefinedStart(3)}),
         false,
         3,
         0},
        {"a repeat", {section(1, 0, {titled(1)})}, section(1, 0, {titled(1)}), false, 0, 0},
        {"an update without -u",
         {section(1, 0, {titled(1)})},
         section(1, 1, {titled(1)}),
         false,
         0,
         0},
        {"an update with -u",
         {section(1, 0, {titled(1)})},
         section(1, 1, {titled(1), titled(2)}),
         true,
         1,
         1},
        {"an older version", {section(1, 1, {titled(1)})}, section(1, 0, {titled(1)}), true, 0, 0},
        {"another table",
         {section(1, 1, {titled(1)})},
         section(1, 1, {titled(1)}, 0x50),
         true,
         0,
         0},
        {"not an event table", {}, section(1, 0, {titled(1)}, 0x72), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunState& run = freshRun();
        RunContext& context = run.context;
        context.settings.skipUpdates = !c.keepUpdates;
        const EventWalkContext walkContext{context.settings, context.counters, run.seen, run.times,
                                           run.channels,     run.store,        run.texts};
        EventWalk result;
        captureRun([&] {
            for (const Bytes& earlier : c.before)
                parseEventSection(walkContext, earlier.data(),
                                  static_cast<int32_t>(earlier.size()));
            result = parseEventSection(walkContext, c.section.data(),
                                       static_cast<int32_t>(c.section.size()));
        });
        EXPECT_EQ(result.newEvents, c.newEvents);
        EXPECT_EQ(result.writtenUpdates, c.writtenUpdates);
        EXPECT_FALSE(result.outOfMemory);
    }
    freshRun();
}

// An event outside the date window counts as invalid where the window leaves
// it out; with -d there is no window, and an untitled event counts nothing,
// as one inside the window.
TEST(EventWalk, UntitledOutsideTheWindowIsInvalidOnlyWithoutMinusD) {
    EventFixture old = untitled(1, {0x4A, 0x00});
    old.startTime = startTimeOf(longAgo);
    struct Case {
        std::vector<std::string> args;
        int invalid;
    };
    for (const Case& c : {Case{{}, 1}, Case{{"-d"}, 0}}) {
        SCOPED_TRACE(c.args.size());
        WalkResult result = walk(section(1, 0, {old}), c.args);
        EXPECT_TRUE(result.programmes.empty());
        EXPECT_EQ(result.lastStatus, counts(1, 0, 0, c.invalid));
    }
}

TEST(EventWalk, ShortSectionsHoldNoEvent) {
    for (size_t body : {0, 1, 5, 10, 11}) {
        SCOPED_TRACE(body);
        // 3 header bytes + body + 4 CRC bytes: at most 18 bytes.
        WalkResult result = walk(rawSection(0x4E, Bytes(body, 0x01)));
        EXPECT_TRUE(result.programmes.empty());
        EXPECT_EQ(result.lastStatus, counts(1, 0, 0, 0));
    }
}

// An event whose header or loop runs past the event area ends the walk before it
// is recorded, so a later sound transmission of it is new.
TEST(EventWalk, EventPastTheAreaEndsTheWalkUnrecorded) {
    Bytes good = eventBytes(titled(1));
    Bytes cut = eventBytes(titled(2, later));
    Bytes overlong = cut;
    overlong[11] = static_cast<uint8_t>(overlong[11] + 1); // loop one byte longer than what follows
    SectionFixture header;
    const std::vector<std::pair<const char*, Bytes>> areas = {
        {"header cut", concat({good, Bytes(cut.begin(), cut.begin() + 11)})},
        {"loop past the area", concat({good, overlong})},
    };
    for (const auto& [name, area] : areas) {
        SCOPED_TRACE(name);
        WalkResult result =
            walk(concat({eitSection(header, area), section(1, 0, {titled(2, later)})}));
        EXPECT_EQ(result.programmes, (std::vector<std::string>{programme(1), programme(1, later)}));
    }
}

TEST(EventWalk, ProgrammeElementFrame) {
    WalkResult result = walk(section(4660, 0, {titled(1)}));
    std::string open = "<programme channel=\"4660.dvb.guide\" start=\"" + stamp(soon) +
                       " +0000\" stop=\"" + stamp(soon + 3600) +
                       " +0000\">\n \t<title lang=\"en\">Title</title>\n</programme>\n";
    EXPECT_NE(result.out.find(open), std::string::npos) << result.out;
}

// The seen-event index keeps every pair apart and grows without losing any.
TEST(SeenEvents, ManyPairsKeepTheirRecords) {
    SeenIndex seen;
    auto recordOf = [](uint32_t i) {
        return SeenEvent{static_cast<uint8_t>(0x4E + i % 34), static_cast<uint8_t>(i % 32)};
    };
    for (uint32_t i = 0; i < 200000; ++i)
        ASSERT_TRUE(storeSeenEvent(seen, static_cast<uint16_t>(i % 7), static_cast<uint16_t>(i / 7),
                                   recordOf(i)));
    EXPECT_EQ(seen.count, 200000u);
    SeenEvent record{};
    for (uint32_t i = 0; i < 200000; i += 997) {
        ASSERT_TRUE(findSeenEvent(seen, static_cast<uint16_t>(i % 7), static_cast<uint16_t>(i / 7),
                                  record));
        EXPECT_EQ(record.tableId, recordOf(i).tableId);
        EXPECT_EQ(record.version, recordOf(i).version);
    }
    EXPECT_FALSE(findSeenEvent(seen, 7, 0, record));
    EXPECT_TRUE(storeSeenEvent(seen, 3, 3, SeenEvent{0x50, 9}));
    ASSERT_TRUE(findSeenEvent(seen, 3, 3, record));
    EXPECT_EQ(record.tableId, 0x50);
    EXPECT_EQ(record.version, 9);
    EXPECT_EQ(seen.count, 200000u);
    EXPECT_LE(seen.longestProbe, maxSeenProbe);
    freeSeenEvents(seen);
    EXPECT_FALSE(findSeenEvent(seen, 3, 3, record));
    EXPECT_EQ(seen.count, 0u);
}

// Pairs chosen so that the multiplier 0x9E3779B1 of a fixed multiplicative hash
// sends them all to the first few slots of the table: pair j is j times that
// multiplier's inverse modulo 2^32. A table keyed afresh for every run spreads
// them like any other pairs.
TEST(SeenEvents, PairsCraftedAgainstAFixedHashSpread) {
    uint32_t inverse = 0x9E3779B1u; // Newton's iteration for the inverse of an odd number
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 0x9E3779B1u * inverse;
    ASSERT_EQ(inverse * 0x9E3779B1u, 1u);
    constexpr uint32_t count = 80000;
    std::set<uint32_t> fixedHomes;
    for (uint32_t j = 0; j < count; ++j)
        fixedHomes.insert((j * inverse * 0x9E3779B1u) >> (32 - 18));
    ASSERT_LE(fixedHomes.size(), 5u); // under the fixed hash: one cluster of 80,000
    SeenIndex seen;
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t key = j * inverse;
        ASSERT_TRUE(storeSeenEvent(seen, static_cast<uint16_t>(key >> 16),
                                   static_cast<uint16_t>(key), SeenEvent{0x50, 1}));
    }
    EXPECT_EQ(seen.count, count);
    EXPECT_LE(seen.longestProbe, 32u);
    SeenEvent record{};
    for (uint32_t j = 0; j < count; j += 101) {
        uint32_t key = j * inverse;
        EXPECT_TRUE(findSeenEvent(seen, static_cast<uint16_t>(key >> 16),
                                  static_cast<uint16_t>(key), record));
    }
    freeSeenEvents(seen);
}

// Pairs that share one home under known hash words: once the probe sequence
// would pass maxSeenProbe, the table is built again under fresh words, and every
// pair stays found, none of them far from its home.
TEST(SeenEvents, AProbeSequenceThatWouldGrowTooLongRebuildsTheTable) {
    const uint64_t seed = 0x0123456789ABCDEFull;
    constexpr uint32_t firstTableBits = 12;
    std::vector<uint32_t> pairs;
    uint64_t words[seenHashWords];
    fillSeenHashWords(words, seed);
    for (uint32_t pair = 0; pairs.size() < 2 * maxSeenProbe; ++pair)
        if (seenPairHash(words, pair) >> (64 - firstTableBits) == 0) pairs.push_back(pair);
    SeenIndex seen;
    seen.seeded = true;
    seen.seed = seed;
    for (uint32_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(storeSeenEvent(seen, static_cast<uint16_t>(pairs[i] >> 16),
                                   static_cast<uint16_t>(pairs[i]), SeenEvent{0x4E, 3}));
        // Under the given words the pairs line up behind their common home.
        if (i <= maxSeenProbe) {
            ASSERT_EQ(seen.longestProbe, i);
        }
    }
    EXPECT_EQ(seen.count, pairs.size());
    EXPECT_LE(seen.longestProbe, 16u);
    SeenEvent record{};
    for (uint32_t pair : pairs)
        EXPECT_TRUE(findSeenEvent(seen, static_cast<uint16_t>(pair >> 16),
                                  static_cast<uint16_t>(pair), record));
    freeSeenEvents(seen);
}

} // namespace
