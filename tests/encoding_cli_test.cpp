// SPDX-License-Identifier: GPL-2.0-or-later
// End to end: an encoding setting that cannot be opened ends the run at once;
// broadcast text in any table, even one the platform lacks, never ends it.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The message for a broadcast table that glibc does not know.
std::string openFailed(const std::string& name) {
    return "iconv_open() failed for " + name + ": Invalid argument\n";
}

// The message for an -e that glibc does not know.
std::string unknownEncoding(const std::string& name) {
    return "nightjar: -e " + name + ": no such character set (iconv -l lists them)\n";
}

Bytes someEvents() {
    return concat({titledEventSection(1, 1, "First"), titledEventSection(1, 2, "Second")});
}

TEST(EncodingCli, UnknownEncodingEndsTheRunBeforeAnyOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{"-e", "NO-SUCH-SET", "-i", "-"}, "NO-SUCH-SET"},
        {{"-s", "-e", "ISO-8859-0", "-i", "-"}, "ISO-8859-0"},
        {{"-i", "-", "-e", "UTF-9"}, "UTF-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult result = runOnStream(someEvents(), c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, unknownEncoding(c.name));
    }
}

TEST(EncodingCli, UnknownEncodingLeavesTheOutputFileEmpty) {
    RunOptions options;
    options.workDir = makeTempDir();
    options.args = {"-e", "NO-SUCH-SET", "-i", "-", "-f", options.workDir + "/guide.xml"};
    options.input = someEvents();
    options.inputIsFile = true;
    RunResult result = runNightjar(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, unknownEncoding("NO-SUCH-SET"));
    EXPECT_EQ(readFile(options.workDir + "/guide.xml"), "");
}

TEST(EncodingCli, EncodingNameLongerThanTheNameFieldIsRefused) {
    RunResult result = runOnStream(someEvents(), {"-e", "ISO-8859-15-LONG", "-i", "-"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("longer than 15 characters"), std::string::npos) << result.err;
}

TEST(EncodingCli, KnownEncodingConvertsTextsWithoutSelector) {
    RunResult result = runOnStream(titledEventSection(1, 1, "\xA4 5 \xE9t\xE9"),
                                   {"-s", "-e", "ISO-8859-15", "-i", "-"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(">€ 5 été</title>"), std::string::npos) << result.out;
}

TEST(EncodingCli, BroadcastTablesTheConverterLacksDoNotEndTheRun) {
    Bytes stream = concat({
        titledEventSection(1, 1, "\x08Part twelve"),
        titledEventSection(1, 2, std::string("\x10\x00\x00", 3) + "Part zero"),
        titledEventSection(1, 3, "\x12\xC7\xD1\xB1\xB9"),
        titledEventSection(1, 4, "\x13\xD6\xD0\xCE\xC4"),
        titledEventSection(1, 5,
                           "Preis 5 \xA4, \x86"
                           "neu\x87\x8Ajetzt"),
    });
    RunResult result = runOnStream(stream, {"-s", "-i", "-"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find(openFailed("ISO-8859-12") + openFailed("ISO-8859-0")),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find(">한국</title>"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(">中文</title>"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(">Preis 5 €, neu\njetzt</title>"), std::string::npos) << result.out;
    ASSERT_GE(result.out.size(), std::string(documentTail).size());
    EXPECT_EQ(result.out.substr(result.out.size() - std::string(documentTail).size()),
              documentTail);
}

const std::string noChannelList = "No [cst]zap channels.conf to produce channel info\n";

// Many texts in sets that glibc lacks: one message for each set, in the order
// they are first met. A title in such a set converts to nothing: its event is
// passed over, and counted at the end.
TEST(EncodingCli, EachSetThatCannotBeOpenedIsReportedOnce) {
    Bytes stream;
    for (uint16_t event = 1; event <= 30; ++event) {
        append(stream, titledEventSection(1, event, "\x08Part twelve"));
        append(stream, titledEventSection(2, event, std::string("\x10\x00\x00", 3) + "Zero"));
        append(stream, titledEventSection(3, event, std::string("\x10\x00\x02", 3) + "Two"));
    }
    RunResult result = runOnStream(stream, {"-s", "-i", "-"});
    EXPECT_EQ(result.status, 0);
    // After the start-up lines: one line for each set, as the titles are read,
    // then the end of the run's note of the missing channel list.
    std::string expected = openFailed("ISO-8859-12") + openFailed("ISO-8859-0") + noChannelList +
                           "60 events without a readable title passed over\n";
    ASSERT_GE(result.err.size(), expected.size());
    EXPECT_EQ(result.err.substr(result.err.size() - expected.size()), expected);
    EXPECT_EQ(result.err.find("iconv_open"), result.err.size() - expected.size());
    size_t titles = 0;
    for (size_t at = result.out.find(">Two</title>"); at != std::string::npos;
         at = result.out.find(">Two</title>", at + 1))
        ++titles;
    EXPECT_EQ(titles, 30u);
}

// A stream may name thousands of sets that cannot be opened: the first 16
// distinct names are reported each on a line, the rest are counted once each
// in one line at the end, after the note of the missing channel list.
TEST(EncodingCli, SetsBeyondTheSixteenthAreCountedInOneLine) {
    struct Case {
        int distinct;     // names of ISO/IEC 8859 parts glibc lacks, from part 100 on
        std::string tail; // the last line, after the reported names
    };
    const std::vector<Case> cases = {
        {16, ""},
        {17, "1 more character sets could not be opened\n"},
        {1000, "984 more character sets could not be opened\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distinct);
        Bytes stream;
        for (int round = 0; round < 2; ++round)
            for (int at = 0; at < c.distinct; ++at) {
                int part = 100 + at;
                std::string title = {'\x10', static_cast<char>(part >> 8),
                                     static_cast<char>(part & 0xFF)};
                append(stream, titledEventSection(static_cast<uint16_t>(1 + round),
                                                  static_cast<uint16_t>(1 + at), title + "Part"));
            }
        RunResult result = runOnStream(stream, {"-s", "-i", "-"});
        EXPECT_EQ(result.status, 0);
        std::string expected;
        for (int at = 0; at < 16; ++at)
            expected += openFailed("ISO-8859-" + std::to_string(100 + at));
        expected += noChannelList + c.tail + std::to_string(2 * c.distinct) +
                    " events without a readable title passed over\n";
        size_t first = result.err.find("iconv_open");
        ASSERT_NE(first, std::string::npos) << result.err;
        EXPECT_EQ(result.err.substr(first), expected);
        EXPECT_EQ(result.out.substr(result.out.size() - std::string(documentTail).size()),
                  documentTail);
    }
}

// True when s holds a C1 control character or its private-use form.
bool holdsControlCode(const std::string& s) {
    for (size_t at = 0; at + 1 < s.size(); ++at) {
        unsigned char first = static_cast<unsigned char>(s[at]);
        unsigned char second = static_cast<unsigned char>(s[at + 1]);
        if (first == 0xC2 && second >= 0x80 && second <= 0x9F) return true;
        if (first == 0xEE && second == 0x82 && at + 2 < s.size()) {
            unsigned char third = static_cast<unsigned char>(s[at + 2]);
            if (third >= 0x80 && third <= 0x9F) return true;
        }
    }
    return false;
}

struct CaptureCase {
    const char* file;
    std::vector<std::string> texts; // each must appear in the document
};

TEST(EncodingCli, RealBroadcastTexts) {
    const std::vector<CaptureCase> cases = {
        {"cz-dttv-2019.eit", {">Zázraky přírody</title>", ">Předpověď počasí</title>"}},
        {"hotbird-it-2017.eit", {">Basket: Francia - Italia</title>"}},
        {"ru-2022.eit", {">Каждое утро</title>"}},
        {"fr-dttv-2019.eit", {">ARTE Journal</title>"}},
    };
    const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";
    if (!std::filesystem::is_directory(capturesDir))
        GTEST_SKIP() << "no recordings in " << capturesDir << "";
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.file);
        RunOptions options;
        options.args = {"-s", "-d", "-i", capturesDir + "/" + c.file};
        RunResult result = runNightjar(options);
        EXPECT_EQ(result.status, 0);
        for (const std::string& text : c.texts)
            EXPECT_NE(result.out.find(text), std::string::npos) << text;
        EXPECT_FALSE(holdsControlCode(result.out));
        EXPECT_EQ(result.err.find("iconv_open"), std::string::npos) << result.err;
    }
}

} // namespace

namespace {

// A French event sent in Latin-1 without a table byte (its title, its items
// and its text), a true ISO 6937 title with an accent, and a Norwegian one
// whose ø is a letter of ISO 6937.
Bytes undeclaredLatinStream() {
    EventFixture french;
    french.eventId = 1;
    french.descriptors = concat({
        shortEvent("fra",
                   bytesOf("L'Ann\xE9"
                           "e du dragon"),
                   {}),
        extendedEvent(0, 0, "fra",
                      {{bytesOf("R\xE9"
                                "alisateur"),
                        bytesOf("Michael Cimino")},
                       {bytesOf("Ann\xE9"
                                "e"),
                        bytesOf("1985")}},
                      bytesOf("Un polici\xE8"
                              "r de New York.")),
    });
    EventFixture accented;
    accented.eventId = 2;
    accented.descriptors = shortEvent("fra",
                                      bytesOf("Une ann\xC2"
                                              "ee"),
                                      {});
    EventFixture norwegian;
    norwegian.eventId = 3;
    norwegian.descriptors = shortEvent("nor",
                                       bytesOf("Sm\xF9rbr\xF9"
                                               "d"),
                                       {});
    return eitSection(SectionFixture{}, {french, accented, norwegian});
}

bool has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(EncodingCli, LatinTextsWithoutATableByte) {
    RunResult guessed = runOnStream(undeclaredLatinStream(), {"-s", "-d", "-i", "-"});
    EXPECT_EQ(guessed.status, 0);
    for (const char* piece :
         {"<title lang=\"fr\">L'Année du dragon</title>",
          "<desc lang=\"fr\">Réalisateur: Michael Cimino; Année: 1985; Un policièr de New "
          "York.</desc>",
          "<director>Michael Cimino</director>", "<date>1985</date>",
          "<title lang=\"fr\">Une année</title>", "<title lang=\"no\">Smørbrød</title>"})
        EXPECT_TRUE(has(guessed.out, piece)) << piece << "\n" << guessed.out;
    // The title, the two item descriptions and the text.
    EXPECT_TRUE(has(guessed.err, "4 texts without a table byte read as ISO-8859-15\n"))
        << guessed.err;

    // With -e the user's table reads every text, and nothing is guessed.
    RunResult chosen =
        runOnStream(undeclaredLatinStream(), {"-s", "-d", "-e", "ISO-8859-1", "-i", "-"});
    EXPECT_EQ(chosen.status, 0);
    for (const char* piece :
         {"<title lang=\"fr\">L'Année du dragon</title>", "<director>Michael Cimino</director>",
          "<title lang=\"fr\">Une annÂee</title>"})
        EXPECT_TRUE(has(chosen.out, piece)) << piece << "\n" << chosen.out;
    EXPECT_FALSE(has(chosen.err, "without a table byte")) << chosen.err;
}

} // namespace
