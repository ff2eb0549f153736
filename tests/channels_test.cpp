// Channel identities: the "chanidents" map loader and its lookup rules, the
// default identifiers, and the channel list written from "channels.conf".
#include "channels/channels.h"
#include "driver/run_state.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// The map is one block that the program keeps for the whole run; a test that
// loads several maps gives each back before the next.
void freshRun() {
    free(channelIdentMap);
    resetRunState();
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
    int32_t load(const std::string& content) {
        std::string path = dir + "/chanidents";
        writeFile(path, bytesOf(content));
        return loadChannelIdents(&channelIdentMap, path.c_str());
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
        settings.useChannelIdents = true;
        ASSERT_EQ(load(c.file), 0) << c.name;
        ASSERT_NE(channelIdentMap, nullptr) << c.name;
        for (const Lookup& lookup : c.lookups)
            EXPECT_EQ(channelIdForService(lookup.serviceId), lookup.ident)
                << c.name << ", service " << lookup.serviceId;
    }
}

// One block: the records, the end record, then the texts in file order.
TEST_F(ChannelIdents, OneBlockOfRecordsThenTexts) {
    ASSERT_EQ(load("10 ten\n20 a&b\n30 thirty\n"), 0);
    const KeyedText* map = channelIdentMap;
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
    settings.useChannelIdents = true;
    ASSERT_EQ(load(""), 0);
    ASSERT_NE(channelIdentMap, nullptr);
    EXPECT_EQ(channelIdentMap[0].key, -1);
    EXPECT_EQ(channelIdentMap[0].text, nullptr);
    EXPECT_STREQ(channelIdForService(4660), "4660.dvb.guide");
}

TEST_F(ChannelIdents, FailuresLeaveTheMapAbsent) {
    EXPECT_EQ(loadChannelIdents(&channelIdentMap, nullptr), -1);
    EXPECT_EQ(channelIdentMap, nullptr);
    std::string missing = dir + "/no-such-file";
    EXPECT_EQ(loadChannelIdents(&channelIdentMap, missing.c_str()), -1);
    EXPECT_EQ(channelIdentMap, nullptr);
    settings.useChannelIdents = true;
    EXPECT_STREQ(channelIdForService(1), "1.dvb.guide");
}

TEST_F(ChannelIdents, MapIsUsedOnlyWithTheSetting) {
    ASSERT_EQ(load("4660 mapped\n"), 0);
    settings.useChannelIdents = false;
    EXPECT_STREQ(channelIdForService(4660), "4660.dvb.guide");
    settings.useChannelIdents = true;
    EXPECT_STREQ(channelIdForService(4660), "mapped");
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

// A line of 300 characters, its line end included, read as two pieces of 255
// and 45 characters, each naming a service of its own.
std::string longLineOfTwoPieces() {
    std::string first = "Long:1:2:3:4:5:6:7:111:";
    first += std::string(255 - first.size(), 'p');
    std::string second = "Tail:1:2:3:4:5:6:7:222:";
    second += std::string(44 - second.size(), 'q');
    return first + second + "\n";
}

// A line of 300 characters whose service id is cut by the end of the first
// piece: the first piece reads 123, the rest holds no colon.
std::string longLineCutInTheId() {
    std::string head = "Cut:1:2:3:4:5:6:7:";
    std::string line = head + std::string(255 - head.size() - 3, ' ') + "123";
    line += "45" + std::string(300 - line.size() - 3, 'r') + "\n";
    return line;
}

} // namespace

TEST(ChannelList, LinesOfChannelsConf) {
    struct Case {
        const char* name;
        std::string conf;
        std::string channels;
    };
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
        {"a line of 300 characters in two pieces", longLineOfTwoPieces(),
         channel("111.dvb.guide", "Long") + channel("222.dvb.guide", "Tail")},
        {"a line of 300 characters cut in its service id", longLineCutInTheId(),
         channel("123.dvb.guide", "Cut")},
    };
    for (const Case& c : cases) {
        RunResult run = runWithFiles({{"channels.conf", c.conf}});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, document(c.channels)) << c.name;
        EXPECT_EQ(run.err.find(noChannels), std::string::npos) << c.name;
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
