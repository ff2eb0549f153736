// SPDX-License-Identifier: GPL-2.0-or-later
// The guides of real recordings, of the sample stream and of a programme with
// every element through XMLTV's own tools: tv_sort keeps every element
// nightjar wrote (crid, nightjar's own element, aside), and tv_validate_file
// accepts the guide without its crid lines, with no channels.conf: every
// programme's channel is declared.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>

namespace {

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";
const std::string sampleStream = NIGHTJAR_SOURCE_DIR "/examples/sample.eit";

// The command's output with its standard error joined in.
ShellResult runCommand(const std::string& command) {
    return runShell(command + " 2>&1");
}

bool haveCommand(const char* name) {
    return runCommand(std::string("command -v ") + name).status == 0;
}

#define SKIP_WITHOUT_TOOLS()                                                                       \
    if (!haveCommand("tv_sort") || !haveCommand("tv_validate_file") || !haveXmltvDtd())            \
    GTEST_SKIP() << "tv_sort, tv_validate_file or " << xmltvDtdPath                                \
                 << " is missing (Debian's xmltv-util)"

// How many opening tags of each element name the document holds. Texts are
// escaped, so every '<' followed by a letter opens an element.
std::map<std::string, int> elementCounts(const std::string& document) {
    static const std::regex tag("<([A-Za-z][A-Za-z0-9_-]*)");
    std::map<std::string, int> counts;
    for (std::sregex_iterator it(document.begin(), document.end(), tag), end; it != end; ++it)
        counts[(*it)[1].str()] += 1;
    return counts;
}

// The identifiers of the channel elements, and those the programmes name.
std::set<std::string> idsOf(const std::string& document, const std::regex& pattern) {
    std::set<std::string> ids;
    for (std::sregex_iterator it(document.begin(), document.end(), pattern), end; it != end; ++it)
        ids.insert((*it)[1].str());
    return ids;
}

// The guide with -d and no channels.conf: the channels are named by the SDT of
// a recording, else by their service_id, and every programme's channel has its
// element.
std::string guideOf(const std::string& stream) {
    RunOptions options;
    options.args = {"-d", "-s", "-i", stream};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.empty() ||
                run.err == "No [cst]zap channels.conf to produce channel info\n" ||
                run.err.find("Transport stream: ") == 0)
        << run.err;
    static const std::regex channel("<channel id=\"([^\"]+)\">");
    static const std::regex programme("<programme channel=\"([^\"]+)\"");
    EXPECT_EQ(idsOf(run.out, channel), idsOf(run.out, programme));
    return run.out;
}

void checkWithTools(const std::string& stream) {
    SCOPED_TRACE(stream);
    std::string guide = guideOf(stream);
    std::string dir = makeTempDir();
    writeFile(dir + "/guide.xml", bytesOf(guide));
    writeFile(dir + "/guide-without-crids.xml", bytesOf(withoutCrids(guide)));

    ShellResult sorted = runCommand("cd '" + dir + "' && tv_sort --output sorted.xml guide.xml");
    EXPECT_EQ(sorted.status, 0) << sorted.out.substr(0, 2000);
    std::map<std::string, int> before = elementCounts(guide);
    std::map<std::string, int> after = elementCounts(readFile(dir + "/sorted.xml"));
    int crids = before["crid"];
    before.erase("crid");
    after.erase("crid");
    EXPECT_GT(before["programme"], 0);
    EXPECT_EQ(after, before) << sorted.out.substr(0, 2000);

    ShellResult valid = runCommand("cd '" + dir + "' && tv_validate_file --dtd-file " +
                                   xmltvDtdPath + " guide-without-crids.xml");
    EXPECT_EQ(valid.status, 0) << valid.out.substr(0, 2000);
    EXPECT_NE(valid.out.find("Validated ok."), std::string::npos) << valid.out;
    std::cout << "[ xmltv    ] " << std::filesystem::path(stream).filename().string() << ": "
              << before["programme"] << " programmes, " << crids << " crid; tv_sort kept "
              << "every other element, tv_validate_file: " << (valid.status == 0 ? "ok" : "failed")
              << "\n";
    std::filesystem::remove_all(dir);
}

TEST(XmltvTools, CaptureGuidesSurviveTvSortAndValidate) {
    SKIP_WITHOUT_TOOLS();
    std::vector<std::string> streams;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(capturesDir, error))
        if (entry.path().extension() == ".eit" || entry.path().extension() == ".ts")
            streams.push_back(entry.path().string());
    if (streams.empty())
        GTEST_SKIP() << "no recordings in " << capturesDir << "";
    std::sort(streams.begin(), streams.end());
    for (const std::string& stream : streams)
        checkWithTools(stream);
}

// One programme with every element nightjar writes, country and both
// episode-num systems among them.
TEST(XmltvTools, EveryElementSurvivesTvSortAndValidates) {
    SKIP_WITHOUT_TOOLS();
    auto utf8 = [](const std::string& text) { return concat({{0x15}, bytesOf(text)}); };
    EventFixture event;
    event.startTime = startTimeOf(1548188100); // 22 January 2019, 20:15 UTC
    event.descriptors = concat({
        shortEvent("deu", bytesOf("Tatort"), bytesOf("Staffel 2, Folge 3 von 14")),
        extendedEvent(0, 0, "deu",
                      {{bytesOf("Regie"), bytesOf("Anna Schmidt")},
                       {bytesOf("Darsteller"), utf8("Ulrich Tukur, Eva Löbau")},
                       {bytesOf("Moderation"), bytesOf("Jessy Wellmer")},
                       {bytesOf("Jahr"), bytesOf("2019")},
                       {bytesOf("Land"), bytesOf("Deutschland")},
                       {bytesOf("Genre"), bytesOf("Krimi")}},
                      bytesOf("Ein Mord.")),
        contentDescriptor({{0x10, 0x00}}),
        componentDescriptor(0x1, 0x03, "deu"),
        componentDescriptor(0x2, 0x03, "deu"),
        componentDescriptor(0x3, 0x10, "deu"),
        descriptor(0x76, cridEntry(0x31, bytesOf("/2019/1234"))),
        ratingDescriptor({{"DEU", 0x09}}),
    });
    std::string dir = makeTempDir();
    std::string stream = dir + "/every-element.eit";
    writeFile(stream, eitSection(SectionFixture{}, {event}));
    std::string guide = guideOf(stream);
    for (const char* element :
         {"<credits>", "<director>", "<actor>", "<presenter>", "<date>",
          "<category lang=", "<country lang=", "system=\"xmltv_ns\"", "system=\"onscreen\""})
        EXPECT_NE(guide.find(element), std::string::npos) << element;
    checkWithTools(stream);
    std::filesystem::remove_all(dir);
}

// The sample stream carries CRIDs: tv_sort drops those and nothing else.
TEST(XmltvTools, SampleGuideSurvivesTvSortAndValidates) {
    SKIP_WITHOUT_TOOLS();
    checkWithTools(sampleStream);
}

} // namespace
