// The event walk through the real binary: which events become programme
// elements, what is counted, and every way the walk of a section ends.
#include "events/seen_events.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

// The opening tags of the programmes written, as "service/start" pairs, and the
// last status line, which sums up the counters.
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
    size_t last = run.err.rfind("\r Status:");
    if (last != std::string::npos)
        result.lastStatus = run.err.substr(last + 2, run.err.find('\n', last) - last - 2);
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

Bytes section(uint16_t service, uint8_t version, const std::vector<EventFixture>& events) {
    SectionFixture header;
    header.serviceId = service;
    header.version = version;
    return eitSection(header, events);
}

std::string programme(uint16_t service, time_t start = soon) {
    return std::to_string(service) + "/" + stamp(start);
}

const time_t later = soon + 3600;
const time_t longAgo = soon - 3 * 86400;

struct WalkCase {
    const char* name;
    Bytes stream;
    std::vector<std::string> args;
    std::vector<std::string> programmes;
    std::string status;
};

TEST(EventWalk, WhichEventsAreWrittenAndCounted) {
    Bytes first = section(1, 5, {titled(1)});
    const std::vector<WalkCase> cases = {
        {"new event", first, {}, {programme(1)}, counts(1, 1, 0, 0)},
        {"same section twice", concat({first, first}), {}, {programme(1)}, counts(2, 1, 0, 0)},
        {"same and lower version", concat({first, section(1, 5, {titled(1)}), section(1, 4, {titled(1)})}),
         {}, {programme(1)}, counts(3, 1, 0, 0)},
        {"update ends the walk", concat({first, section(1, 6, {titled(1), titled(2, later)})}), {},
         {programme(1)}, counts(2, 1, 1, 0)},
        {"update with -u is written again", concat({first, section(1, 6, {titled(1), titled(2, later)})}),
         {"-u"}, {programme(1), programme(1), programme(1, later)}, counts(2, 3, 1, 0)},
        {"a second update needs a higher version",
         concat({first, section(1, 6, {titled(1)}), section(1, 6, {titled(1)})}), {"-u"},
         {programme(1), programme(1)}, counts(3, 2, 1, 0)},
        {"repeat ends the walk, the third event is never looked at",
         concat({first, section(1, 5, {titled(2, later), titled(1), titled(3)}), section(1, 5, {titled(3)})}),
         {}, {programme(1), programme(1, later), programme(1)}, counts(3, 3, 0, 0)},
        {"two services with the same event_id", concat({first, section(2, 5, {titled(1)})}), {},
         {programme(1), programme(2)}, counts(2, 2, 0, 0)},
        {"empty loop is recorded and ends the walk",
         concat({section(1, 0, {untitled(1, {}), titled(2)}), section(1, 0, {titled(1)})}), {}, {},
         counts(2, 0, 0, 0)},
        {"no title is recorded and ends the walk",
         concat({section(1, 0, {untitled(1, contentDescriptor({{0x10, 0}})), titled(2)}),
                 section(1, 0, {titled(1)})}),
         {}, {}, counts(2, 0, 0, 0)},
        {"empty names are no title",
         section(1, 0, {untitled(1, concat({shortEvent("eng", {}, bytesOf("text")), shortEvent("deu", {}, {})}))}),
         {}, {}, counts(1, 0, 0, 0)},
        {"a later named short event is a title",
         section(1, 0, {untitled(1, concat({shortEvent("eng", {}, {}), shortEvent("deu", bytesOf("Name"), {})}))}),
         {}, {programme(1)}, counts(1, 1, 0, 0)},
        {"outside the window ends the walk", section(1, 0, {titled(1, longAgo), titled(2)}), {}, {},
         counts(1, 0, 0, 1)},
        {"outside the window with -d is written", section(1, 0, {titled(1, longAgo), titled(2)}), {"-d"},
         {programme(1, longAgo), programme(1)}, counts(1, 2, 0, 1)},
        {"no title with -d writes nothing",
         section(1, 0, {untitled(1, {0x4A, 0x00}), titled(2)}), {"-d"}, {}, counts(1, 0, 0, 0)},
        {"a table other than EIT is walked too", concat({rawSection(0x42, Bytes(11, 0)), [] {
             SectionFixture header;
             header.tableId = 0x72;
             header.serviceId = 9;
             return eitSection(header, std::vector<EventFixture>{titled(4)});
         }()}),
         {}, {programme(9)}, counts(2, 1, 0, 0)},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        WalkResult result = walk(c.stream, c.args);
        EXPECT_EQ(result.programmes, c.programmes);
        EXPECT_EQ(result.lastStatus, c.status);
    }
}

TEST(EventWalk, UntitledOutsideTheWindowIsCountedInvalid) {
    EventFixture old = untitled(1, {0x4A, 0x00});
    old.startTime = startTimeOf(longAgo);
    WalkResult result = walk(section(1, 0, {old}), {"-d"});
    EXPECT_TRUE(result.programmes.empty());
    EXPECT_EQ(result.lastStatus, counts(1, 0, 0, 1));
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
TEST(SeenEvents, ManyPairsKeepTheirVersions) {
    resetSeenEvents();
    for (uint32_t i = 0; i < 200000; ++i)
        ASSERT_TRUE(
            storeSeenVersion(static_cast<uint16_t>(i % 7), static_cast<uint16_t>(i / 7), i % 32));
    EXPECT_EQ(seenEventCount(), 200000u);
    for (uint32_t i = 0; i < 200000; i += 997)
        EXPECT_EQ(findSeenVersion(static_cast<uint16_t>(i % 7), static_cast<uint16_t>(i / 7)),
                  static_cast<int32_t>(i % 32));
    EXPECT_EQ(findSeenVersion(7, 0), -1);
    EXPECT_TRUE(storeSeenVersion(3, 3, 9));
    EXPECT_EQ(findSeenVersion(3, 3), 9);
    EXPECT_EQ(seenEventCount(), 200000u);
    resetSeenEvents();
    EXPECT_EQ(findSeenVersion(3, 3), -1);
}

} // namespace
