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
    return currentRun().channels.map;
}

const char* channelIdForService(int32_t serviceId) {
    return ::channelIdForService(currentRun().channels, serviceId);
}

struct Lookup {
    int32_t serviceId;
    std::string ident;
};

class ChannelIdents : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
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
        return loadChannelIdents(&identMap(), path.c_str(), StopSignal{});
    }
};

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

TEST_F(ChannelIdents, LookupRulesOfTheMap) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Lookup> lookups;
    };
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
               std::string all;
               for (int i = 0; i < 255; ++i)
                   all += "&amp;";
               return all;
           }()}}},
    };
    for (const Case& c : cases) {
        freshRun();
        ASSERT_EQ(load(c.file), FileReading::Read) << c.name;
        ASSERT_NE(identMap(), nullptr) << c.name;
        for (const Lookup& lookup : c.lookups)
            EXPECT_EQ(channelIdForService(lookup.serviceId), lookup.ident)
                << c.name << ", service " << lookup.serviceId;
    }
}

// One block: the records, the end record, then the texts in file order.
TEST_F(ChannelIdents, OneBlockOfRecordsThenTexts) {
    ASSERT_EQ(load("10 ten\n20 a&b\n30 thirty\n"), FileReading::Read);
    const KeyedText* map = identMap();
    ASSERT_EQ(recordCount(map), 3u);
    EXPECT_EQ(map[3].key, -1);
    EXPECT_EQ(map[3].text, nullptr);
    const char* texts = reinterpret_cast<const char*>(map + 4);
    EXPECT_EQ(map[0].key, 10);
    EXPECT_EQ(map[0].text, texts);
    EXPECT_STREQ(map[0].text, "ten");
    EXPECT_EQ(map[1].key, 20);
    EXPECT_EQ(map[1].text, texts + 4);
    EXPECT_STREQ(map[1].text, "a&amp;b");
    EXPECT_EQ(map[2].key, 30);
    EXPECT_EQ(map[2].text, texts + 4 + 8);
    EXPECT_STREQ(map[2].text, "thirty");
}

TEST_F(ChannelIdents, EmptyFileGivesOnlyTheEndRecord) {
    ASSERT_EQ(load(""), FileReading::Read);
    ASSERT_NE(identMap(), nullptr);
    EXPECT_EQ(identMap()[0].key, -1);
    EXPECT_EQ(identMap()[0].text, nullptr);
    EXPECT_STREQ(channelIdForService(4660), "4660.dvb.guide");
}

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
    EXPECT_STREQ(channelIdForService(4660), "4660.dvb.guide");
    ASSERT_EQ(load("4660 mapped\n"), FileReading::Read);
    EXPECT_STREQ(channelIdForService(4660), "mapped");
    EXPECT_STREQ(channelIdForService(4661), "4661.dvb.guide");
}

// Anything but a regular file is passed over without being read: the map stays
// absent, and the result tells it from a missing file.
TEST_F(ChannelIdents, OnlyRegularFilesAreRead) {
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string zero = dir + "/zero";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& path : {fifo, zero, dir}) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStderr();
        FileReading result = loadChannelIdents(&identMap(), path.c_str(), StopSignal{});
        std::string err = testing::internal::GetCapturedStderr();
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
    volatile sig_atomic_t stopped = 1;
    StopSignal stop;
    stop.flag = &stopped;
    EXPECT_EQ(loadChannelIdents(&identMap(), path.c_str(), stop), FileReading::Stopped);
    EXPECT_EQ(identMap(), nullptr);
    stopped = 0;
    EXPECT_EQ(loadChannelIdents(&identMap(), path.c_str(), stop), FileReading::Read);
    EXPECT_STREQ(channelIdForService(2), "two");
}

TEST_F(ChannelIdents, DefaultIdentifiers) {
    struct Case {
        int32_t serviceId;
        const char* ident;
    };
    const std::vector<Case> cases = {{4660, "4660.dvb.guide"},
                                     {-5, "-5.dvb.guide"},
                                     {0, "0.dvb.guide"},
                                     {2147483647, "2147483647.dvb.guide"},
                                     {-2147483647 - 1, "-2147483648.dvb.guide"},
                                     {4660, "4660.dvb.guide"}};
    for (const Case& c : cases)
        EXPECT_STREQ(channelIdForService(c.serviceId), c.ident);
}

TEST_F(ChannelIdents, DefaultIdentifiersShareOneBuffer) {
    const char* first = channelIdForService(1);
    const char* second = channelIdForService(2);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "2.dvb.guide");
    EXPECT_STREQ(channelIdForService(1), "1.dvb.guide");
    EXPECT_STREQ(channelIdForService(1), "1.dvb.guide");
}

namespace {

// A run on an empty stream with the given files in the working directory.
RunResult runWithFiles(const std::map<std::string, std::string>& files,
                       std::vector<std::string> args = {"-i", "-"}, const Bytes& input = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.files = files;
    options.input = input;
    options.inputIsFile = true;
    return runNightjar(options);
}

const char* const loadError = "Error loading chanidents, continuing.\n";
const char* const noChannels = "No [cst]zap channels.conf to produce channel info\n";

std::string channel(const std::string& ident, const std::string& name) {
    return "<channel id=\"" + ident + "\">\n\t<display-name>" + name +
           "</display-name>\n</channel>\n";
}

std::string document(const std::string& body) {
    return documentHead + body + documentTail;
}

} // namespace

TEST(ChannelIdentsRun, MissingFileIsReportedAndTheRunGoesOn) {
    RunResult run =
        runWithFiles({{"channels.conf", "Chan:1:2:3:4:5:6:7:4660\n"}}, {"-c", "-i", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find(loadError), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("<channel id=\"4660.dvb.guide\">"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(documentTail), std::string::npos);
}

TEST(ChannelIdentsRun, EmptyFileGivesNoMessage) {
    RunResult run = runWithFiles(
        {{"chanidents", ""}, {"channels.conf", "Chan:1:2:3:4:5:6:7:4660\n"}}, {"-c", "-i", "-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find("Error loading"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("<channel id=\"4660.dvb.guide\">"), std::string::npos) << run.out;
}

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

// A line of the given length (its line end not counted) that names the service.
std::string lineOfLength(size_t length, const std::string& name, int serviceId) {
    std::string line = name + ":1:2:3:4:5:6:7:" + std::to_string(serviceId) + ":";
    return line + std::string(length - line.size(), 'p') + "\n";
}

// A line of 300 characters whose bytes 256 on would name a service of their
// own if the line were cut there.
std::string longLineOfTwoPieces() {
    std::string first = "Long:1:2:3:4:5:6:7:111:";
    first += std::string(255 - first.size(), 'p');
    std::string second = "Tail:1:2:3:4:5:6:7:222:";
    second += std::string(44 - second.size(), 'q');
    return first + second + "\n";
}

std::string longLinesMessage(int lines) {
    return "channels.conf: " + std::to_string(lines) + " lines longer than 255 bytes passed over\n";
}

} // namespace

TEST(ChannelList, LinesOfChannelsConf) {
    struct Case {
        const char* name;
        std::string conf;
        std::string channels;
        int longLines = 0;
    };
    const std::string next = "Next:1:2:3:4:5:6:7:5\n";
    const std::vector<Case> cases = {
        {"nine fields", "Channel A:1:2:3:4:5:6:7:28006\n", channel("28006.dvb.guide", "Channel A")},
        {"seven colons", "Channel A:1:2:3:4:5:6:28006\n", ""},
        {"ninth field 0", "A:1:2:3:4:5:6:7:0\n", ""},
        {"ninth field of letters", "A:1:2:3:4:5:6:7:abc\n", ""},
        {"ninth field empty", "A:1:2:3:4:5:6:7::99\n", ""},
        {"ninth field at the end empty", "A:1:2:3:4:5:6:7:", ""},
        {"ninth field with a blank", "A:1:2:3:4:5:6:7: 42\n", channel("42.dvb.guide", "A")},
        {"negative service id", "A:1:2:3:4:5:6:7:-5\n", channel("-5.dvb.guide", "A")},
        {"more than nine fields", "A:1:2:3:4:5:6:7:12:13:14\n", channel("12.dvb.guide", "A")},
        {"digits then other characters", "A:1:2:3:4:5:6:7:12ab\r\n", channel("12.dvb.guide", "A")},
        {"last line without a line end", "A:1:2:3:4:5:6:7:1\nB:1:2:3:4:5:6:7:2",
         channel("1.dvb.guide", "A") + channel("2.dvb.guide", "B")},
        {"duplicates are kept", "A:1:2:3:4:5:6:7:3\nB:1:2:3:4:5:6:7:3\n",
         channel("3.dvb.guide", "A") + channel("3.dvb.guide", "B")},
        {"empty name", ":1:2:3:4:5:6:7:8\n", channel("8.dvb.guide", "")},
        {"empty file", "", ""},
        {"blank lines", "\n\n", ""},
        {"a line of 254 bytes", lineOfLength(254, "Short", 1) + next,
         channel("1.dvb.guide", "Short") + channel("5.dvb.guide", "Next")},
        {"a line of 255 bytes is whole", lineOfLength(255, "Full", 2) + next,
         channel("2.dvb.guide", "Full") + channel("5.dvb.guide", "Next")},
        {"a last line of 255 bytes without a line end",
         next + lineOfLength(255, "Full", 2).substr(0, 255),
         channel("5.dvb.guide", "Next") + channel("2.dvb.guide", "Full")},
        {"a line of 256 bytes is passed over", lineOfLength(256, "Over", 3) + next,
         channel("5.dvb.guide", "Next"), 1},
        {"a line of 300 characters is passed over whole", longLineOfTwoPieces() + next,
         channel("5.dvb.guide", "Next"), 1},
        {"long lines are counted",
         longLineOfTwoPieces() + next + lineOfLength(400, "Over", 4) + lineOfLength(256, "Over", 6),
         channel("5.dvb.guide", "Next"), 3},
        {"a long last line without a line end",
         next + lineOfLength(1000, "Over", 3).substr(0, 1000), channel("5.dvb.guide", "Next"), 1},
        {"a line of 900 KB is passed over whole", lineOfLength(900 * 1024, "Huge", 7) + next,
         channel("5.dvb.guide", "Next"), 1},
        {"a line of 900 KB of colons", std::string(900 * 1024, ':') + "\n" + next,
         channel("5.dvb.guide", "Next"), 1},
    };
    for (const Case& c : cases) {
        RunResult run = runWithFiles({{"channels.conf", c.conf}});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, document(c.channels)) << c.name;
        EXPECT_EQ(run.err.find(noChannels), std::string::npos) << c.name;
        if (c.longLines > 0)
            EXPECT_EQ(run.err, "\n" + longLinesMessage(c.longLines) + "\n") << c.name;
        else
            EXPECT_EQ(run.err.find("passed over"), std::string::npos) << c.name;
    }
}

// Names that are whole UTF-8 beyond ASCII are written as they stand, escaped;
// every other name is converted as broadcast text in the default table.
TEST(ChannelList, Utf8NamesAreKept) {
    struct Case {
        const char* name;
        std::string conf;
        std::string display;
    };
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
        RunResult run = runWithFiles({{"channels.conf", c.conf + ":1:2:3:4:5:6:7:9\n"}});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, document(channel("9.dvb.guide", c.display))) << c.name;
    }
}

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
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-i", "-"}, std::vector<std::string>{"-s", "-i", "-"}}) {
        RunResult run = runWithFiles({}, args, titledEventSection(5, 1, "News"));
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find(noChannels), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("<channel"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("<programme channel=\"5.dvb.guide\" "), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(documentTail), std::string::npos);
    }
}
