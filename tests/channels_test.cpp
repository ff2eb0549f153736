// SPDX-License-Identifier: GPL-2.0-or-later
// Channel identities: the "chanidents" map loader and its lookup rules, the
// default identifiers, and the channel list written from "channels.conf".
#include "channels/channels.h"
#include "driver/run_state.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The map is one block that the run keeps to its end; each test has a run of
// its own, which gives the map back.
KeyedText*& identMap() {
    // Returned by reference, so that a caller can pass the address of the run's own pointer to the
    // loader and later lookups see what was loaded. The reference belongs to the current run:
    // fetch it again after freshRun.
    return currentRun().channels.map;
}

// Supplies the current run's channel state, so the tests give a service id alone. The leading ::
// is needed: without it the name would find this function first, which takes one argument. The
// result for a service without a pair points into a buffer that the next such call overwrites, so
// copy or compare it before asking for another.
const char* channelIdForService(int32_t serviceId) {
    return ::channelIdForService(currentRun().channels, serviceId);
}

// One question to the map and the identifier expected for it, already escaped as for an attribute.
struct Lookup {
    int32_t serviceId;
    std::string ident;
};

// Gives a test a run without a map and a directory of its own. A test either loads a text through
// load() or calls the loader itself with a path in that directory.
class ChannelIdents : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        // The test must start without a map, whatever ran before it: MapIsUsedWhenPresent, for
        // one, expects a default identifier before it loads anything.
        freshRun();
        dir = makeTempDir();
    }
    void TearDown() override {
        freshRun();
        std::filesystem::remove_all(dir);
    }
    // Loads the text as a "chanidents" file into the run's map.
    FileReading load(const std::string& content) {
        std::string path = dir + "/chanidents";
        writeFile(path, bytesOf(content));
        // The address is that of the run's own map pointer, not of a copy, so channelIdForService
        // answers from this map as soon as the call returns.
        return loadChannelIdents(&identMap(), path.c_str(), StopSignal{});
    }
};

// Counts up to the record whose text is null. The key cannot serve as the mark, because a file may
// hold a pair numbered -1, which is a record with a text. The map must not be null and must have
// its end record, or the loop runs past the block.
size_t recordCount(const KeyedText* map) {
    size_t count = 0;
    while (map[count].text != nullptr)
        ++count;
    return count;
}

std::string repeated(char c, size_t count) {
    return std::string(count, c);
}

} // namespace

// Loads a small file per case and asks for the identifiers it should give. A service that gets its
// default identifier shows that its pair was not taken, which is how the cases tell where the
// reading ended.
TEST_F(ChannelIdents, LookupRulesOfTheMap) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Lookup> lookups;
    };
    // With "1 alpha, -1 beta, 2 gamma", a lookup that reaches the -1 record takes its text, so 2
    // and 3 both give beta and gamma is out of reach. A word is cut at 255 characters and reading
    // goes on right behind the cut: of 300 a's, 45 remain where a number is due, and the reading
    // ends before "6 six". When the rest is "77", it becomes the next number, with "x" for its
    // word.
    const std::vector<Case> cases = {
        {"one pair per line",
         "28006 channel-one\n28007 channel-two\n",
         {{28006, "channel-one"}, {28007, "channel-two"}, {28008, "28008.dvb.guide"}}},
        {"first pair wins", "1 alpha\n1 beta\n", {{1, "alpha"}}},
        {"-1 is a second end record",
         "1 alpha\n-1 beta\n2 gamma\n",
         {{1, "alpha"}, {2, "beta"}, {3, "beta"}}},
        {"pairs over lines and several on a line",
         "1\none\t2 two 3\n\n  three",
         {{1, "one"}, {2, "two"}, {3, "three"}}},
        {"signs", "+3 plus -5 minus", {{3, "plus"}, {-5, "minus"}, {5, "5.dvb.guide"}}},
        {"a third word that is not a number ends the reading",
         "1 one two\n3 three\n",
         {{1, "one"}, {3, "3.dvb.guide"}}},
        {"a number without a word ends the reading", "1 one\n2", {{1, "one"}, {2, "2.dvb.guide"}}},
        {"a first word that is not a number gives no pair", "one 1\n", {{1, "1.dvb.guide"}}},
        {"a word of 300 characters: 255 taken, the rest is no number",
         "5 " + repeated('a', 300) + "\n6 six\n",
         {{5, repeated('a', 255)}, {6, "6.dvb.guide"}}},
        {"a word of 300 characters whose rest begins with digits",
         "5 " + repeated('a', 255) + "77" + " x 8 eight\n",
         {{5, repeated('a', 255)}, {77, "x"}, {8, "eight"}}},
        {"a word of 255 characters is whole",
         "9 " + repeated('z', 255) + " 10 ten",
         {{9, repeated('z', 255)}, {10, "ten"}}},
        {"markup characters are escaped for the attribute",
         "7 a&b<c>\"d\"'e\n",
         {{7, "a&amp;b&lt;c&gt;&quot;d&quot;'e"}}},
        {"a word of 255 ampersands",
         "4 " + repeated('&', 255) + "\n4 four\n",
         {{4,
           [] {
               // The limit of 255 counts the characters of the file, not those written: 255
               // ampersands become 255 * 5 = 1275 characters and none may be lost. The second pair
               // for 4 in this file must not replace the first.
               std::string all;
               for (int i = 0; i < 255; ++i)
                   all += "&amp;";
               return all;
           }()}}},
    };
    for (const Case& c : cases) {
        // Drops the map of the case before, so that its pairs cannot answer for this one.
        freshRun();
        // An ASSERT ends the whole test at the first file that does not load, so no lookup is
        // judged against a map that is not there.
        ASSERT_EQ(load(c.file), FileReading::Read) << c.name;
        ASSERT_NE(identMap(), nullptr) << c.name;
        for (const Lookup& lookup : c.lookups)
            EXPECT_EQ(channelIdForService(lookup.serviceId), lookup.ident)
                << c.name << ", service " << lookup.serviceId;
    }
}

// One block: the records, the end record, then the texts in file order.
TEST_F(ChannelIdents, OneBlockOfRecordsThenTexts) {
    // The second text grows when it is escaped, so the offsets checked below show that the room is
    // reckoned from the escaped length and not from the length in the file.
    ASSERT_EQ(load("10 ten\n20 a&b\n30 thirty\n"), FileReading::Read);
    const KeyedText* map = identMap();
    ASSERT_EQ(recordCount(map), 3u);
    // The end record follows the three pairs directly. Both of its fields matter: lookups stop at
    // the key -1, and recordCount stops at the null text.
    EXPECT_EQ(map[3].key, -1);
    EXPECT_EQ(map[3].text, nullptr);
    // Three pairs and the end record make four records, so the texts start at map + 4.
    const char* texts = reinterpret_cast<const char*>(map + 4);
    EXPECT_EQ(map[0].key, 10);
    EXPECT_EQ(map[0].text, texts);
    EXPECT_STREQ(map[0].text, "ten");
    EXPECT_EQ(map[1].key, 20);
    // "ten" takes 3 characters and its terminating null, so the next text starts 4 bytes on.
    EXPECT_EQ(map[1].text, texts + 4);
    EXPECT_STREQ(map[1].text, "a&amp;b");
    EXPECT_EQ(map[2].key, 30);
    // "a&amp;b" is 7 characters and a null, 8 bytes, which puts the third text at 4 + 8 = 12.
    EXPECT_EQ(map[2].text, texts + 4 + 8);
    EXPECT_STREQ(map[2].text, "thirty");
}

// An empty file counts as read, not as absent: the map exists and lists nothing, so lookups fall
// through to the default identifier.
TEST_F(ChannelIdents, EmptyFileGivesOnlyTheEndRecord) {
    ASSERT_EQ(load(""), FileReading::Read);
    ASSERT_NE(identMap(), nullptr);
    EXPECT_EQ(identMap()[0].key, -1);
    EXPECT_EQ(identMap()[0].text, nullptr);
    EXPECT_STREQ(channelIdForService(4660), "4660.dvb.guide");
}

// A null path and a path to no file give the same result, Absent, and neither sets the map
// pointer. Lookups go on to work without a map.
TEST_F(ChannelIdents, FailuresLeaveTheMapAbsent) {
    EXPECT_EQ(loadChannelIdents(&identMap(), nullptr, StopSignal{}), FileReading::Absent);
    EXPECT_EQ(identMap(), nullptr);
    std::string missing = dir + "/no-such-file";
    EXPECT_EQ(loadChannelIdents(&identMap(), missing.c_str(), StopSignal{}), FileReading::Absent);
    EXPECT_EQ(identMap(), nullptr);
    EXPECT_STREQ(channelIdForService(1), "1.dvb.guide");
}

// The map is loaded only when the run asks for it (-c, end to end below); once
// present it names the services it lists.
TEST_F(ChannelIdents, MapIsUsedWhenPresent) {
    // Asked before the load as well as after it: the first answer must not stick once a map is
    // there.
    EXPECT_STREQ(channelIdForService(4660), "4660.dvb.guide");
    ASSERT_EQ(load("4660 mapped\n"), FileReading::Read);
    EXPECT_STREQ(channelIdForService(4660), "mapped");
    EXPECT_STREQ(channelIdForService(4661), "4661.dvb.guide");
}

// Anything but a regular file is passed over without being read: the map stays
// absent, and the result tells it from a missing file.
TEST_F(ChannelIdents, OnlyRegularFilesAreRead) {
    // No one writes to this FIFO, so a plain open for reading would block and the test would hang
    // instead of failing.
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A link to a device whose bytes never end: a reading that did not look at the type of the
    // file behind the link would not come to an end.
    std::string zero = dir + "/zero";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero, dir}) {
        SCOPED_TRACE(path);
        // Capturing has to be closed by GetCapturedStderr before the next path starts its own,
        // since only one capture of standard error can be open at a time.
        testing::internal::CaptureStderr();
        FileReading result = loadChannelIdents(&identMap(), path.c_str(), StopSignal{});
        std::string err = testing::internal::GetCapturedStderr();
        // NotRegular, unlike Absent, comes with a message of the loader's own that names the path,
        // which the last check compares as a whole.
        EXPECT_EQ(result, FileReading::NotRegular);
        EXPECT_EQ(identMap(), nullptr);
        EXPECT_EQ(err, path + " is not a regular file, ignored\n");
    }
}

// A stop that has arrived ends the reading before any pair is taken, and
// leaves the map absent.
TEST_F(ChannelIdents, AStopLeavesTheMapAbsent) {
    std::string path = dir + "/chanidents";
    writeFile(path, bytesOf("1 one\n2 two\n"));
    // The type that a signal handler may write. Here the test sets it by hand, so the stop is
    // there before the loader starts, with no timing involved.
    volatile sig_atomic_t stopped = 1;
    StopSignal stop;
    stop.flag = &stopped;
    EXPECT_EQ(loadChannelIdents(&identMap(), path.c_str(), stop), FileReading::Stopped);
    EXPECT_EQ(identMap(), nullptr);
    // The same file and the same StopSignal load once the flag is cleared, so the stopped attempt
    // left nothing behind that hinders a later one.
    stopped = 0;
    EXPECT_EQ(loadChannelIdents(&identMap(), path.c_str(), stop), FileReading::Read);
    EXPECT_STREQ(channelIdForService(2), "two");
}

// The map's index by service id gives what a scan of the map from its first
// record gives, for every number of many files: numbers given twice (the first
// pair wins), negative ones, a pair numbered -1 (which ends the map) and
// numbers no pair holds.
TEST_F(ChannelIdents, TheIndexAnswersAsTheScan) {
    // A case is a count of pairs and the position of a pair to be numbered -1; the file is made
    // from these two numbers.
    struct Case {
        const char* name;
        int pairs;
        int minusOneAt; // the pair numbered -1, or -1 for none
    };
    const std::vector<Case> cases = {
        {"no pairs", 0, -1},         {"one pair", 1, -1},
        {"40,000 pairs", 40000, -1}, {"40,000 pairs, -1 at the 30,000th", 40000, 30000},
        {"a -1 pair first", 50, 0},
    };
    // The expected answers come from findKeyedText on the loaded map and not from the file, so the
    // test compares two ways of reading one map. The rules of the map itself are tested in
    // LookupRulesOfTheMap.
    for (const Case& c : cases) {
        freshRun();
        std::string file;
        for (int pair = 0; pair < c.pairs; ++pair) {
            // Numbers from -2,000 up in a scattered order, each about twice.
            int number = pair == c.minusOneAt ? -1 : (pair * 7919) % (c.pairs / 2 + 1) - 2000;
            // With 40,000 pairs the remainder is taken by 20,001: pair 0 gives -2000, pair 1 gives
            // 7919 - 2000 = 5919, and the highest number possible is 18,000. The word holds the
            // pair's position, so of two pairs with one number it shows which was found.
            file += std::to_string(number) + " c" + std::to_string(pair) + "\n";
        }
        ASSERT_EQ(load(file), FileReading::Read) << c.name;
        const KeyedText* map = identMap();
        size_t mismatches = 0;
        // The range reaches past the numbers in the file at both ends. For 40,000 pairs it runs
        // from -2100 to 20,099 while the file's numbers lie between -2000 and 18,000, so misses
        // below and above are tried too.
        for (int32_t service = -2100; service < c.pairs / 2 + 100; ++service) {
            // A null result means that the scan found no pair; the lookup under test must then
            // give the default identifier.
            const char* scanned = findKeyedText(map, service);
            std::string expected =
                scanned != nullptr ? scanned : std::to_string(service) + ".dvb.guide";
            // Each difference is counted, but only the first four are printed, so that a broken
            // index does not flood the output. The count is checked after the loop.
            if (channelIdForService(service) != expected && ++mismatches < 5)
                ADD_FAILURE() << c.name << ", service " << service;
        }
        EXPECT_EQ(mismatches, 0u) << c.name;
        // The comparison alone would also hold if the lookup had gone by a scan itself. This shows
        // that an index was built, even for a file without pairs.
        EXPECT_NE(currentRun().channels.index.built, nullptr) << c.name;
    }
}

// No map is loaded here, so the number is written in decimal with its sign, over the whole range
// of int32_t and not just the 0 to 65535 of a service id.
TEST_F(ChannelIdents, DefaultIdentifiers) {
    struct Case {
        int32_t serviceId;
        const char* ident;
    };
    // The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int. 4660 comes again at the end, to show that the longer texts in between leave nothing
    // behind in the buffer.
    const std::vector<Case> cases = {{4660, "4660.dvb.guide"},
                                     {-5, "-5.dvb.guide"},
                                     {0, "0.dvb.guide"},
                                     {2147483647, "2147483647.dvb.guide"},
                                     {-2147483647 - 1, "-2147483648.dvb.guide"},
                                     {4660, "4660.dvb.guide"}};
    for (const Case& c : cases)
        EXPECT_STREQ(channelIdForService(c.serviceId), c.ident);
}

// The second call overwrites what the first returned: both pointers are equal and the first now
// reads "2.dvb.guide". Code that needs two default identifiers at once must copy the first.
TEST_F(ChannelIdents, DefaultIdentifiersShareOneBuffer) {
    const char* first = channelIdForService(1);
    const char* second = channelIdForService(2);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "2.dvb.guide");
    // Going back to 1 must write the text anew, and asking for the same service twice in a row
    // must give it again.
    EXPECT_STREQ(channelIdForService(1), "1.dvb.guide");
    EXPECT_STREQ(channelIdForService(1), "1.dvb.guide");
}

namespace {

// A run on a stream without programmes (one EIT section without events) with
// the given files in the working directory.
RunResult runWithFiles(const std::map<std::string, std::string>& files,
                       std::vector<std::string> args = {"-i", "-"},
                       const Bytes& input = eventlessSection()) {
    // The default input holds no programme, so the channels in the output come from channels.conf
    // alone. A test that wants programmes passes a section with an event.
    RunOptions options;
    options.args = std::move(args);
    options.files = files;
    options.input = input;
    options.inputIsFile = true;
    return runNightjar(options);
}

// The middle of the message is the system's own text for a file that does not exist. The whole
// message is compared, so a change of its wording has to be made here too.
const char* const loadError = "nightjar: cannot load chanidents: No such file or directory; the "
                              "channels keep their SERVICE_ID.dvb.guide identifiers\n";
const char* const noChannels = "No [cst]zap channels.conf to produce channel info\n";

// Both texts go in as they are, so a caller gives them already escaped, for example "Rock &amp;
// &lt;Roll&gt;".
std::string channel(const std::string& ident, const std::string& name) {
    return "<channel id=\"" + ident + "\">\n\t<display-name>" + name +
           "</display-name>\n</channel>\n";
}

// Comparing a whole output with this also shows that nothing else was written, neither a further
// channel nor a programme.
std::string document(const std::string& body) {
    return documentHead + body + documentTail;
}

} // namespace

// With -c and no chanidents the run reports the failure, keeps status 0 and still writes a
// complete document, in which the channel has its default identifier.
TEST(ChannelIdentsRun, MissingFileIsReportedAndTheRunGoesOn) {
    RunResult run =
        runWithFiles({{"channels.conf", "Chan:1:2:3:4:5:6:7:4660\n"}}, {"-c", "-i", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(loadError), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("<channel id=\"4660.dvb.guide\">"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(documentTail), std::string::npos);
}

// An empty chanidents is a map that lists nothing. The output matches that of a missing file, but
// the message must not appear.
TEST(ChannelIdentsRun, EmptyFileGivesNoMessage) {
    RunResult run = runWithFiles(
        {{"chanidents", ""}, {"channels.conf", "Chan:1:2:3:4:5:6:7:4660\n"}}, {"-c", "-i", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find("cannot load"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("<channel id=\"4660.dvb.guide\">"), std::string::npos) << run.out;
}

// The map lists 4660 and not 17, so one run shows a mapped and a default identifier side by side.
TEST(ChannelIdentsRun, MapNamesChannelsAndProgrammesEscaped) {
    const std::map<std::string, std::string> files = {
        {"chanidents", "4660 one&\"two\"\n"},
        {"channels.conf", "Chan:1:2:3:4:5:6:7:4660\nOther:1:2:3:4:5:6:7:17\n"}};
    const Bytes stream = titledEventSection(4660, 1, "News");
    RunResult mapped = runWithFiles(files, {"-c", "-i", "-"}, stream);
    EXPECT_EQ(mapped.status, 0);
    EXPECT_NE(mapped.out.find("<channel id=\"one&amp;&quot;two&quot;\">"), std::string::npos)
        << mapped.out;
    EXPECT_NE(mapped.out.find("<channel id=\"17.dvb.guide\">"), std::string::npos) << mapped.out;
    // The programme must carry the very text of the channel's id attribute, escaping included,
    // because this reference is what ties the two together for a reader of the guide.
    EXPECT_NE(mapped.out.find("<programme channel=\"one&amp;&quot;two&quot;\" "), std::string::npos)
        << mapped.out;
    // Without -c the file is not read.
    RunResult plain = runWithFiles(files, {"-i", "-"}, stream);
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("<channel id=\"4660.dvb.guide\">"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("<programme channel=\"4660.dvb.guide\" "), std::string::npos)
        << plain.out;
}

namespace {

// A line of the given length (its line end not counted) that names the service:
// its padding is a field of digits after the service id, which a zap line
// takes for its last field, so the service id is given as a field of its own
// and the line ends with it.
std::string lineOfLength(size_t length, const std::string& name, int serviceId,
                         const std::string& end = "\n") {
    // The name and its 13 characters of fields come first, then a field of 'p' as filler, then the
    // id as the ninth and last field. For "Short", 254 and id 1 that is 18 + 234 + 2. The length
    // must be at least head and tail together: the subtraction is unsigned and would wrap round to
    // a huge count.
    std::string head = name + ":1:2:3:4:5:6:";
    std::string tail = ":" + std::to_string(serviceId);
    return head + std::string(length - head.size() - tail.size(), 'p') + tail + end;
}

// A line of 300 characters whose bytes 256 on would name a service of their
// own if the line were cut there.
std::string longLineOfTwoPieces() {
    // The first piece is 17 + 234 + 4 = 255 bytes and the second 17 + 23 + 4 = 44; the newline
    // makes 300. Each piece alone is a good line of nine fields, so a reader that cut the line at
    // 255 bytes would give channels 111 and 222. The cases that use it expect neither.
    std::string first = "Long:1:2:3:4:5:6:";
    first += std::string(255 - first.size() - 4, 'p') + ":111";
    std::string second = "Tail:1:2:3:4:5:6:";
    second += std::string(44 - second.size() - 4, 'q') + ":222";
    return first + second + "\n";
}

// The wording does not change with the count: a single line is reported as "1 lines".
std::string longLinesMessage(int lines) {
    return "channels.conf: " + std::to_string(lines) + " lines longer than 255 bytes passed over\n";
}

std::string noLayoutMessage(int lines) {
    return "channels.conf: " + std::to_string(lines) + " lines of no known layout passed over\n";
}

// Standard error of a run whose channels.conf had the given counts of lines
// passed over: the messages between the newline of the start and the status
// line's.
// What standard error shows before the status line of the run's one section.
std::string passedOverErr(int longLines, int noLayout) {
    // The long lines are reported before those of no known layout, and a count of 0 has no
    // message. The text stops after the packet count because the rest of the status line is not
    // compared.
    return (longLines > 0 ? longLinesMessage(longLines) : "") +
           (noLayout > 0 ? noLayoutMessage(noLayout) : "") + "Status: 1 pkts, ";
}

// A channels.conf, the channel elements it should give in their order, and the two counts of lines
// passed over. The counts default to 0, so a case that leaves them out also expects silence about
// its lines.
struct ListCase {
    const char* name;
    std::string conf;
    std::string channels;
    int longLines = 0;
    int noLayout = 0;
};

// Runs the program once on the case's file and compares the whole document, so the order of the
// channels counts and an extra one fails the case.
void expectChannels(const ListCase& c) {
    RunResult run = runWithFiles({{"channels.conf", c.conf}});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, document(c.channels)) << c.name;
    EXPECT_EQ(run.err.find(noChannels), std::string::npos) << c.name;
    // "1 pkts, " has 8 characters, so the cut falls right behind it and everything before must
    // match exactly. If it is not found, npos + 8 wraps round to 7, and the 7 characters left
    // cannot equal the expected text. With both counts 0, it is enough that nothing is said to be
    // passed over.
    if (c.longLines > 0 || c.noLayout > 0)
        EXPECT_EQ(run.err.substr(0, run.err.find("1 pkts, ") + 8),
                  passedOverErr(c.longLines, c.noLayout))
            << c.name;
    else
        EXPECT_EQ(run.err.find("passed over"), std::string::npos) << c.name << ": " << run.err;
}

} // namespace

TEST(ChannelList, LinesOfChannelsConf) {
    // A good line put beside the one under test. Its channel in the result shows that the reading
    // went on, or had gone well, around the odd line.
    const std::string next = "Next:1:2:3:4:5:6:7:5\n";
    // The limit is 255 bytes without the line end, and one CR before the LF belongs to the line
    // end: 255 bytes and CR LF pass, while a second CR makes 256 and the line is dropped. An id of
    // 0, letters or an empty last field gives no channel and no count, whereas a negative id is
    // counted. "Five:1:2:3:28006" has five fields, one too few for a layout.
    const std::vector<ListCase> cases = {
        {"nine fields", "Channel A:1:2:3:4:5:6:7:28006\n", channel("28006.dvb.guide", "Channel A")},
        {"last field 0", "A:1:2:3:4:5:6:7:0\n", ""},
        {"last field of letters", "A:1:2:3:4:5:6:7:abc\n", ""},
        {"last field after an empty one", "A:1:2:3:4:5:6:7::99\n", channel("99.dvb.guide", "A")},
        {"last field empty", "A:1:2:3:4:5:6:7:", ""},
        {"last field with a blank", "A:1:2:3:4:5:6:7: 42\n", channel("42.dvb.guide", "A")},
        {"negative service id", "A:1:2:3:4:5:6:7:-5\n", "", 0, 1},
        {"more than nine fields: the last", "A:1:2:3:4:5:6:7:12:13:14\n",
         channel("14.dvb.guide", "A")},
        {"digits then other characters", "A:1:2:3:4:5:6:7:12ab\r\n", channel("12.dvb.guide", "A")},
        {"last line without a line end", "A:1:2:3:4:5:6:7:1\nB:1:2:3:4:5:6:7:2",
         channel("1.dvb.guide", "A") + channel("2.dvb.guide", "B")},
        {"one element per service: the first line names it",
         "A:1:2:3:4:5:6:7:3\nB:1:2:3:4:5:6:7:3\n", channel("3.dvb.guide", "A")},
        {"empty name", ":1:2:3:4:5:6:7:8\n" + next, channel("5.dvb.guide", "Next")},
        {"empty file", "", ""},
        {"blank lines", "\n\n \t\n\r\n", ""},
        {"comments", "# name:freq:inv:srate:fec:mod:vpid:apid:sid\n#Old:1:2:3:4:5:6:7:9\n" + next,
         channel("5.dvb.guide", "Next")},
        {"a line of 254 bytes", lineOfLength(254, "Short", 1) + next,
         channel("1.dvb.guide", "Short") + channel("5.dvb.guide", "Next")},
        {"a line of 255 bytes is whole", lineOfLength(255, "Full", 2) + next,
         channel("2.dvb.guide", "Full") + channel("5.dvb.guide", "Next")},
        {"a last line of 255 bytes without a line end", next + lineOfLength(255, "Full", 2, ""),
         channel("5.dvb.guide", "Next") + channel("2.dvb.guide", "Full")},
        {"a line of 256 bytes is passed over", lineOfLength(256, "Over", 3) + next,
         channel("5.dvb.guide", "Next"), 1},
        {"a CRLF line of 255 bytes is whole", lineOfLength(255, "Full", 2, "\r\n") + next,
         channel("2.dvb.guide", "Full") + channel("5.dvb.guide", "Next")},
        {"a CRLF last line of 255 bytes", next + lineOfLength(255, "Full", 2, "\r\n"),
         channel("5.dvb.guide", "Next") + channel("2.dvb.guide", "Full")},
        {"a CRLF line of 256 bytes is passed over", lineOfLength(256, "Over", 3, "\r\n") + next,
         channel("5.dvb.guide", "Next"), 1},
        {"a line of 255 bytes and two CRs is passed over",
         lineOfLength(255, "Over", 3, "\r\r\n") + next, channel("5.dvb.guide", "Next"), 1},
        {"a line of 300 characters is passed over whole", longLineOfTwoPieces() + next,
         channel("5.dvb.guide", "Next"), 1},
        {"long lines are counted",
         longLineOfTwoPieces() + next + lineOfLength(400, "Over", 4) + lineOfLength(256, "Over", 6),
         channel("5.dvb.guide", "Next"), 3},
        {"a long last line without a line end", next + lineOfLength(1000, "Over", 3, ""),
         channel("5.dvb.guide", "Next"), 1},
        {"a line of 900 KB is passed over whole", lineOfLength(900 * 1024, "Huge", 7) + next,
         channel("5.dvb.guide", "Next"), 1},
        {"a line of 900 KB of colons", std::string(900 * 1024, ':') + "\n" + next,
         channel("5.dvb.guide", "Next"), 1},
        {"lines of fewer than six fields fit no layout",
         "Five:1:2:3:28006\njust a name\n" + next + "a:b\n", channel("5.dvb.guide", "Next"), 0, 3},
        {"both counts", lineOfLength(256, "Over", 3) + "one:two\n" + next,
         channel("5.dvb.guide", "Next"), 1, 1},
    };
    for (const ListCase& c : cases)
        expectChannels(c);
}

// The layouts that scanning and tuning tools write. The zap tools end every
// line with the service id; VDR (w_scan's default) keeps it in the tenth field
// and has "Name,Short;Provider" for a name; dvbv5 writes blocks.
TEST(ChannelList, LayoutsOfChannelsConf) {
    // Completes the VDR line to thirteen fields, with the service id 10301 as the tenth. The last
    // field is 0, so a line wrongly taken for a zap line would give no channel at all.
    const std::string vdrTail = ":0:10301:1:1019:0\n";
    // Fields two to eight of a VDR line. The fourth, S19.2E, is the source, which tells the layout
    // from a zap line.
    const std::string vdrSat =
        ":11494:HC23M5O35P0S1:S19.2E:22000:5101=27:5102=deu@3,5103=mis@3:5104";
    // A line is read as VDR when it has thirteen fields or more and its fourth is a source. The
    // tzap line has thirteen too, but its fourth is BANDWIDTH_8_MHZ, so its last field 4660 is the
    // id. A VDR name ends at the first comma or semicolon, while a zap name keeps both. A file
    // that begins with a block line is read as blocks to its end: zap lines in it are counted as
    // of no layout, and so are block lines after zap lines.
    const std::vector<ListCase> cases = {
        {"czap", "France 2:586166000:INVERSION_AUTO:6900000:FEC_AUTO:QAM_64:120:130:257\n",
         channel("257.dvb.guide", "France 2")},
        {"tzap",
         "Das Erste:506000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_AUTO:QAM_16:"
         "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:257:258:4660\n",
         channel("4660.dvb.guide", "Das Erste")},
        {"szap", "ZDF:11953:h:0:27500:110:120:28006\n", channel("28006.dvb.guide", "ZDF")},
        {"azap", "KQED-HD:189000000:8VSB:49:52:3\n", channel("3.dvb.guide", "KQED-HD")},
        {"VDR with short name and provider", "Das Erste HD,Erste HD;ARD" + vdrSat + vdrTail,
         channel("10301.dvb.guide", "Das Erste HD")},
        {"VDR with provider", "Das Erste HD;ARD" + vdrSat + vdrTail,
         channel("10301.dvb.guide", "Das Erste HD")},
        {"VDR with short name", "Das Erste HD,Erste HD" + vdrSat + vdrTail,
         channel("10301.dvb.guide", "Das Erste HD")},
        {"VDR name alone", "Das Erste HD" + vdrSat + vdrTail,
         channel("10301.dvb.guide", "Das Erste HD")},
        {"VDR provider with a comma", "Rai 1;Rai, Radiotelevisione" + vdrSat + vdrTail,
         channel("10301.dvb.guide", "Rai 1")},
        {"VDR with more fields", "Extra;P" + vdrSat + ":0:77:1:1019:0:x:y\n",
         channel("77.dvb.guide", "Extra")},
        {"VDR sources",
         "T;P:1:p:T:0:1:2:3:0:11:1:1:0\nC;P:1:p:C:0:1:2:3:0:12:1:1:0\n"
         "A;P:1:p:A:0:1:2:3:0:13:1:1:0\nI;P:1:p:I:0:1:2:3:0:14:1:1:0\n"
         "P;P:1:p:P:0:1:2:3:0:15:1:1:0\nWest;P:1:p:S0.8W:0:1:2:3:0:16:1:1:0\n"
         "Whole;P:1:p:S13E:0:1:2:3:0:17:1:1:0\n",
         channel("11.dvb.guide", "T") + channel("12.dvb.guide", "C") +
             channel("13.dvb.guide", "A") + channel("14.dvb.guide", "I") +
             channel("15.dvb.guide", "P") + channel("16.dvb.guide", "West") +
             channel("17.dvb.guide", "Whole")},
        // Thirteen fields and more whose fourth is no source are zap lines.
        {"not a source: the last field",
         "X;P:1:p:X:0:1:2:3:0:11:1:1:21\nNoEast;P:1:p:S19.2:0:1:2:3:0:11:1:1:22\n"
         "Dot;P:1:p:S19.E:0:1:2:3:0:11:1:1:23\nNoDegrees;P:1:p:SE:0:1:2:3:0:11:1:1:24\n"
         "TT;P:1:p:TT:0:1:2:3:0:11:1:1:25\nEmpty;P:1:p::0:1:2:3:0:11:1:1:26\n",
         channel("21.dvb.guide", "X;P") + channel("22.dvb.guide", "NoEast;P") +
             channel("23.dvb.guide", "Dot;P") + channel("24.dvb.guide", "NoDegrees;P") +
             channel("25.dvb.guide", "TT;P") + channel("26.dvb.guide", "Empty;P")},
        {"twelve fields with a source: the last field", "Short;P:1:p:S19.2E:0:1:2:3:0:11:1:31\n",
         channel("31.dvb.guide", "Short;P")},
        {"VDR service id 0", "Radio;P:1:p:T:0:1:2:3:0:0:1:1:0\n", ""},
        {"VDR empty name", ";ARD" + vdrSat + vdrTail + ",Short;ARD" + vdrSat + vdrTail, ""},
        {"VDR group separators",
         ":Public\n:@100 Sports\n" + std::string("ZDF;ZDFvision") + vdrSat + vdrTail,
         channel("10301.dvb.guide", "ZDF")},
        {"VDR and zap lines in one file",
         "ZDF:11953:h:0:27500:110:120:28006\nOne;P" + vdrSat + vdrTail,
         channel("28006.dvb.guide", "ZDF") + channel("10301.dvb.guide", "One")},
        {"dvbv5 with comments",
         "# dvbv5-scan\n\n[Das Erste HD]\n\tSERVICE_ID = 10301\n\tVIDEO_PID = 5101\n"
         "\tAUDIO_PID = 5102 5103\n\tFREQUENCY = 11494000\n\tDELIVERY_SYSTEM = DVBS2\n"
         "\n# next\n[arte]\n\tFREQUENCY = 10744000\n\tSERVICE_ID = 28724\n",
         channel("10301.dvb.guide", "Das Erste HD") + channel("28724.dvb.guide", "arte")},
        {"dvbv5 block without SERVICE_ID",
         "[Data]\n\tFREQUENCY = 11494000\n[ZDF]\n\tSERVICE_ID = 28006\n[Last]\n\tVPID = 1\n",
         channel("28006.dvb.guide", "ZDF")},
        {"dvbv5 first SERVICE_ID of a block", "[A]\nSERVICE_ID=7\nSERVICE_ID = 8\n",
         channel("7.dvb.guide", "A")},
        {"dvbv5 keys that are not SERVICE_ID", "[A]\n SERVICE_ID_X = 7\nXSERVICE_ID = 8\n", ""},
        {"dvbv5 SERVICE_ID 0", "[Zero]\n\tSERVICE_ID = 0\n", ""},
        {"dvbv5 empty name", "[]\n\tSERVICE_ID = 9\n", ""},
        {"dvbv5 brackets in a name", "[Kanal [HD]]\n\tSERVICE_ID = 9\n",
         channel("9.dvb.guide", "Kanal [HD]")},
        {"dvbv5 name escaped and in UTF-8", "[Caf\xC3\xA9 & <Co>]\n\tSERVICE_ID = 9\n",
         channel("9.dvb.guide", "Caf\xC3\xA9 &amp; &lt;Co&gt;")},
        {"dvbv5 in CRLF", "[A]\r\n\tSERVICE_ID = 1\r\n\r\n[B]\r\n\tSERVICE_ID = 2\r\n",
         channel("1.dvb.guide", "A") + channel("2.dvb.guide", "B")},
        {"dvbv5 last line without a line end", "[A]\n\tSERVICE_ID = 1",
         channel("1.dvb.guide", "A")},
        {"dvbv5 lines of no layout",
         "[A]\n\tSERVICE_ID = 1\nZDF:11953:h:0:27500:110:120:28006\nx\n",
         channel("1.dvb.guide", "A"), 0, 2},
        {"dvbv5 block line without its bracket", "[A]\nSERVICE_ID = 1\n[B\nSERVICE_ID = 2\n",
         channel("1.dvb.guide", "A"), 0, 1},
        // The keys after a block line too long are not the block's before it.
        {"dvbv5 block line too long",
         "[A]\nFREQUENCY = 1\n[" + std::string(300, 'b') +
             "]\nSERVICE_ID = 2\n[C]\nSERVICE_ID = 3\n",
         channel("3.dvb.guide", "C"), 1},
        {"dvbv5 key line too long",
         "[A]\n\tAUDIO_PID = " + std::string(300, '1') + "\n\tSERVICE_ID = 1\n",
         channel("1.dvb.guide", "A"), 1},
        {"dvbv5 after a long first line", "[" + std::string(300, 'b') + "]\n[A]\nSERVICE_ID = 1\n",
         channel("1.dvb.guide", "A"), 1},
        {"a block line after zap lines fits no layout",
         "ZDF:11953:h:0:27500:110:120:28006\n[A]\nSERVICE_ID = 1\n",
         channel("28006.dvb.guide", "ZDF"), 0, 2},
        {"a zap file in CRLF",
         "ZDF:11953:h:0:27500:110:120:28006\r\nKQED:189000000:8VSB:49:52:3\r\n",
         channel("28006.dvb.guide", "ZDF") + channel("3.dvb.guide", "KQED")},
    };
    for (const ListCase& c : cases)
        expectChannels(c);
}

// A service id outside 0 to 65535 names nothing, in every layout, and its line
// is counted with those of no known layout; 0 names nothing without a word, as
// before.
TEST(ChannelList, ServiceIdsOutsideTheirRangeNameNothing) {
    // Nine fields, so that the number a case appends is the tenth, the service id. The ":1:1:0"
    // behind it brings the line to the thirteen fields of the layout.
    const std::string vdrHead = "V;P:1:p:T:0:1:2:3:0:";
    // "-0" has the value 0 and so names nothing without being counted, while -1025 is counted. In
    // a dvbv5 block the first SERVICE_ID settles the matter: after 65536 the valid 3 is not used,
    // and one line is counted, not two.
    const std::vector<ListCase> cases = {
        {"zap 65535", "A:1:2:3:4:5:6:7:65535\n", channel("65535.dvb.guide", "A")},
        {"zap 65536", "A:1:2:3:4:5:6:7:65536\n", "", 0, 1},
        {"zap -1025", "A:1:2:3:4:5:6:7:-1025\n", "", 0, 1},
        {"zap -0", "A:1:2:3:4:5:6:7:-0\n", ""},
        {"zap +7", "A:1:2:3:4:5:6:7:+7\n", channel("7.dvb.guide", "A")},
        {"zap past every integer", "A:1:2:3:4:5:6:7:99999999999999999999999\n", "", 0, 1},
        {"VDR 70000", vdrHead + "70000:1:1:0\n", "", 0, 1},
        {"VDR -3", vdrHead + "-3:1:1:0\n", "", 0, 1},
        {"dvbv5 70000", "[A]\n\tSERVICE_ID = 70000\n", "", 0, 1},
        {"dvbv5 -1", "[A]\n\tSERVICE_ID = -1\n[B]\n\tSERVICE_ID = 2\n", channel("2.dvb.guide", "B"),
         0, 1},
        // The first SERVICE_ID of a block is its service id, even one out of range.
        {"dvbv5 out of range first", "[A]\nSERVICE_ID = 65536\nSERVICE_ID = 3\n", "", 0, 1},
        {"among good lines",
         "A:1:2:3:4:5:6:7:1\nB:1:2:3:4:5:6:7:-1\nC:1:2:3:4:5:6:7:100000\nD:1:2:3:4:5:6:7:4\n",
         channel("1.dvb.guide", "A") + channel("4.dvb.guide", "D"), 0, 2},
    };
    for (const ListCase& c : cases)
        expectChannels(c);
    // Many such lines make no element at all, and one line of standard error.
    std::string many;
    // The names and the ids all differ, from -1 to -5000, so none of the lines is left out merely
    // for repeating a service.
    for (int i = 1; i <= 5000; ++i)
        many += "N" + std::to_string(i) + ":1:2:3:4:5:6:7:-" + std::to_string(i) + "\n";
    // The exact comparison of standard error shows a single message with the total of 5000 before
    // the status line.
    expectChannels({"five thousand negative ids", many, "", 0, 5000});
}

// An empty name names nothing: the service keeps its programmes and is named as
// if the line were not there (by its service_id here), without a word about
// the name's encoding. So does a name that writes nothing: DVB control codes
// alone, in the default table or in UTF-8.
TEST(ChannelList, AnEmptyNameNamesNothing) {
    // The three layouts with an empty name, then the same three with a name of control codes
    // alone: 0x86 and 0x87 as single bytes, and in the dvbv5 block as the two-byte UTF-8 forms C2
    // 86 and C2 87.
    for (const std::string& conf :
         {std::string(":0:0:0:0:0:0:0:5\n"), std::string(";P:1:p:T:0:1:2:3:0:5:1:1:0\n"),
          std::string("[]\nSERVICE_ID = 5\n"), std::string("\x86\x87:0:0:0:0:0:0:0:5\n"),
          std::string("\x86;P:1:p:T:0:1:2:3:0:5:1:1:0\n"),
          std::string("[\xC2\x86\xC2\x87]\nSERVICE_ID = 5\n")}) {
        // The event belongs to service 5, so that service needs a channel element whether or not
        // its line names it. The added zap line is a further channel in the zap and VDR files, but
        // fits no layout after a block line, so nothing is checked about it.
        RunResult run = runWithFiles({{"channels.conf", conf + "Other:1:2:3:4:5:6:7:6\n"}},
                                     {"-i", "-"}, titledEventSection(5, 1, "News"));
        EXPECT_EQ(run.status, 0) << conf;
        // The display name falls back to the bare number, and the identifier to its default form.
        EXPECT_NE(run.out.find(channel("5.dvb.guide", "5")), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("Reserved encoding"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("<programme channel=\"5.dvb.guide\" "), std::string::npos)
            << run.out;
    }
}

// With -c the map names the channels of every layout, and the programmes.
TEST(ChannelList, MapTextNamesTheChannelsOfEachLayout) {
    struct Case {
        const char* name;
        std::string conf;
    };
    // The map's text "news-24" differs from the display name "News 24", so an identifier written
    // in the place of a name, or the other way round, would show. The VDR line has 4660 as its
    // tenth field and the short name "N24", which must not appear.
    const std::vector<Case> cases = {
        {"zap", "News 24:11953:h:0:27500:110:120:4660\n"},
        {"VDR", "News 24,N24;Prov:11494:HC23M5O35P0S1:S19.2E:22000:5101:5102:5104:0:4660:1:1:0\n"},
        {"dvbv5", "[News 24]\n\tSERVICE_ID = 4660\n"},
    };
    for (const Case& c : cases) {
        // The event is of the mapped service, so one run checks the identifier both on the channel
        // and on its programme.
        RunResult run = runWithFiles({{"chanidents", "4660 news-24\n"}, {"channels.conf", c.conf}},
                                     {"-c", "-i", "-"}, titledEventSection(4660, 1, "News"));
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_NE(run.out.find(channel("news-24", "News 24")), std::string::npos)
            << c.name << run.out;
        EXPECT_NE(run.out.find("<programme channel=\"news-24\" "), std::string::npos)
            << c.name << run.out;
    }
}

// Names that are whole UTF-8 beyond ASCII are written as they stand, escaped;
// every other name is converted as broadcast text in the default table.
TEST(ChannelList, Utf8NamesAreKept) {
    // The choice is made for the name as a whole: one bad sequence sends all of it through the
    // default table. There the byte E9 is the letter written C3 98 in UTF-8, so a Latin-1
    // "T\xE9l\xE9" does not come out with its accents. ED A0 80 has the form of UTF-8 but encodes
    // a surrogate, which UTF-8 does not allow, so its bytes are converted one by one as well.
    struct Case {
        const char* name;
        std::string conf;
        std::string display;
    };
    // The literal with BBC is split after \x86 because a hex escape takes in all the hex digits
    // that follow, and B and C are such digits. Characters that XML 1.0 forbids are dropped from a
    // UTF-8 name, U+FFFE among them, while the tab stays.
    const std::vector<Case> cases = {
        {"Latin", "T\xC3\xA9l\xC3\xA9 5 Monde", "T\xC3\xA9l\xC3\xA9 5 Monde"},
        {"Latin Extended", "\xC4\x8CT1 HD", "\xC4\x8CT1 HD"},
        {"Cyrillic", "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F 1",
         "\xD0\xA0\xD0\xBE\xD1\x81\xD1\x81\xD0\xB8\xD1\x8F 1"},
        {"four-byte character", "TV \xF0\x9F\x93\xBA", "TV \xF0\x9F\x93\xBA"},
        {"markup escaped", "Caf\xC3\xA9 & <Bar>", "Caf\xC3\xA9 &amp; &lt;Bar&gt;"},
        {"controls XML forbids left out", "\x01R\xC3\xA9\x1F\tgion\xEF\xBF\xBE", "R\xC3\xA9\tgion"},
        {"C1 controls left out",
         "\xC2\x86"
         "BBC\xC2\x87 \xC3\xA9",
         "BBC \xC3\xA9"},
        // Not UTF-8: the default table (ISO 6937), as before.
        {"Latin-1 bytes", "T\xE9l\xE9", "T\xC3\x98l\xC3\x98"},
        {"a cut sequence", "Caf\xC3", "Caf"},
        {"an overlong form", "A\xC0\xAF", "A"},
        {"a surrogate", "A\xED\xA0\x80", "A\xC5\xA6\xC2\xA0"},
        // ASCII alone: the broadcast conversion, which keeps it as it is.
        {"ASCII", "Channel A", "Channel A"},
    };
    for (const Case& c : cases) {
        // The case gives the name alone and the fields of a zap line are added here, so a name in
        // the table must not contain a colon.
        RunResult run = runWithFiles({{"channels.conf", c.conf + ":1:2:3:4:5:6:7:9\n"}});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, document(channel("9.dvb.guide", c.display))) << c.name;
    }
}

// An ASCII name goes through the broadcast conversion and not the UTF-8 path, so its escaping is
// checked apart from that of the names above.
TEST(ChannelList, NamesAreEscaped) {
    RunResult run = runWithFiles({{"channels.conf", "Rock & <Roll>:1:2:3:4:5:6:7:9\n"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, document(channel("9.dvb.guide", "Rock &amp; &lt;Roll&gt;")));
}

TEST(ChannelList, MapTextNamesTheChannel) {
    RunResult run = runWithFiles({{"chanidents", "28006 channel-one\n"},
                                  {"channels.conf", "Channel A:1:2:3:4:5:6:7:28006\n"}},
                                 {"-c", "-i", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, document(channel("channel-one", "Channel A")));
}

TEST(ChannelList, MissingFileIsReportedAndTheRunGoesOn) {
    // The message is expected with -s and without it, and so is the rest of the document.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", "-"}, std::vector<std::string>{"-s", "-i", "-"}}) {
        // The event makes service 5 known to the run, since no file names it. It has to lie inside
        // the date window, as -d is not given.
        RunResult run = runWithFiles({}, args, titledEventSection(5, 1, "News"));
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find(noChannels), std::string::npos) << run.err;
        // The service is named by its service_id.
        EXPECT_NE(run.out.find(channel("5.dvb.guide", "5")), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("<programme channel=\"5.dvb.guide\" "), std::string::npos)
            << run.out;
        // The end of the document shows that it was completed and not broken off at the missing
        // file.
        EXPECT_NE(run.out.find(documentTail), std::string::npos);
    }
}
