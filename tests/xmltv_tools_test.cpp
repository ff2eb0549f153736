// SPDX-License-Identifier: GPL-2.0-or-later
// The guides of real recordings, of the sample stream and of a programme with
// every element through XMLTV's own tools: tv_sort keeps every element
// nightjar wrote (crid, nightjar's own element, aside), and tv_validate_file
// accepts the guide without its crid lines, with no channels.conf: every
// programme's channel is declared. tv_validate_grabber accepts the grabber.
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
std::string guideOf(const std::string& stream, const std::vector<std::string>& more = {}) {
    RunOptions options;
    options.args = {"-d", "-s", "-i", stream};
    options.args.insert(options.args.end(), more.begin(), more.end());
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

void checkWithTools(const std::string& stream, const std::vector<std::string>& more = {}) {
    SCOPED_TRACE(stream);
    std::string guide = guideOf(stream, more);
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
    if (streams.empty()) GTEST_SKIP() << "no recordings in " << capturesDir << "";
    std::sort(streams.begin(), streams.end());
    for (const std::string& stream : streams)
        checkWithTools(stream);
    // With the short texts that read as a synopsis written as the first desc.
    for (const std::string& stream : streams)
        checkWithTools(stream, {"--short-text=auto"});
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
        extendedEvent(0, 0, "deu", {{bytesOf("Wiederholung"), bytesOf("ARD 12.1.2019 20:15")}},
                      bytesOf("Buch: Thomas Bohn, Eva Mattes.")),
    });
    std::string dir = makeTempDir();
    std::string stream = dir + "/every-element.eit";
    writeFile(stream, eitSection(SectionFixture{}, {event}));
    std::string guide = guideOf(stream);
    for (const char* element :
         {"<credits>", "<director>", "<actor>", "<presenter>", "<date>",
          "<category lang=", "<country lang=", "system=\"xmltv_ns\"", "system=\"onscreen\"",
          "<previously-shown start=\"201901122015\" />", "<writer>Eva Mattes</writer>"})
        EXPECT_NE(guide.find(element), std::string::npos) << element;
    checkWithTools(stream);
    std::filesystem::remove_all(dir);
}

// The sample stream carries CRIDs: tv_sort drops those and nothing else.
TEST(XmltvTools, SampleGuideSurvivesTvSortAndValidates) {
    SKIP_WITHOUT_TOOLS();
    checkWithTools(sampleStream);
}

// XMLTV's validator of grabbers runs the grabber with --days and --offset, with
// and without --quiet and --output, validates its document and checks that two
// days grabbed one by one add up to both grabbed at once. Each configuration
// reads a recording: the transport stream with its own clock, and the stream of
// sections, which has none, with "dates = all".
TEST(XmltvTools, TvValidateGrabberAcceptsTheGrabber) {
    if (!haveCommand("tv_validate_grabber") || !haveXmltvDtd())
        GTEST_SKIP() << "tv_validate_grabber or " << xmltvDtdPath
                     << " is missing (Debian's xmltv-util)";
    const std::string grabber = NIGHTJAR_BUILD_DIR "/tv_grab_zz_nightjar";
    const std::string configs[] = {
        "device = " + capturesDir + "/fr-dttv-2019.ts\ntimeout = 2\n",
        "device = " + capturesDir + "/fr-dttv-2019.eit\ntimeout = 2\ndates = all\n",
    };
    for (const std::string& config : configs) {
        SCOPED_TRACE(config);
        std::string dir = makeTempDir();
        writeFile(dir + "/grabber.conf", bytesOf(config));
        ShellResult run = runCommand("cd '" + dir +
                                     "' && TZ=UTC XMLTV_SUPPLEMENT=/usr/share/xmltv "
                                     "tv_validate_grabber --config-file grabber.conf '" +
                                     grabber + "'");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Grabber validated ok.\n"), std::string::npos) << run.out;
        const std::string last = "Validated ok.\n";
        EXPECT_TRUE(run.out.size() >= last.size() &&
                    run.out.compare(run.out.size() - last.size(), last.size(), last) == 0)
            << run.out;
        std::filesystem::remove_all(dir);
    }
}

// Every aspect the component table gives, as whole numbers: tv_sort keeps the
// document and each aspect in it (it refuses a document for an aspect such as
// 2.21:1).
TEST(XmltvTools, TvSortKeepsEveryAspect) {
    SKIP_WITHOUT_TOOLS();
    struct Video {
        uint8_t streamContent;
        uint8_t componentType;
    };
    // MPEG-2 4:3, 16:9 (two), 2.21:1; H.264 221:100 HD; HEVC 16:9 UHD.
    const Video videos[] = {{0x1, 0x01}, {0x1, 0x02}, {0x1, 0x03},
                            {0x1, 0x04}, {0x5, 0x10}, {0x9, 0x06}};
    std::vector<EventFixture> events;
    uint16_t eventId = 1;
    for (const Video& video : videos) {
        EventFixture event;
        event.eventId = eventId;
        event.startTime = startTimeOf(1548188100 + 3600 * eventId++);
        event.descriptors =
            concat({shortEvent("eng", bytesOf("Film"), {}),
                    componentDescriptor(video.streamContent, video.componentType, "eng")});
        events.push_back(event);
    }
    std::string dir = makeTempDir();
    std::string stream = dir + "/aspects.eit";
    writeFile(stream, eitSection(SectionFixture{}, events));
    std::string guide = guideOf(stream);
    for (const char* aspect :
         {"<aspect>4:3</aspect>", "<aspect>16:9</aspect>", "<aspect>221:100</aspect>"})
        EXPECT_NE(guide.find(aspect), std::string::npos) << aspect << "\n" << guide;
    EXPECT_EQ(guide.find("2.21"), std::string::npos) << guide;
    checkWithTools(stream);
    std::filesystem::remove_all(dir);
}

// A title in a table nightjar cannot read (the reserved 0x1F selector of some
// UK streams) converts to nothing: the event is passed over as one without a
// title, counted at the end, and tv_validate_file finds no empty title.
TEST(XmltvTools, AnEventWithoutAReadableTitleIsPassedOver) {
    SKIP_WITHOUT_TOOLS();
    EventFixture unreadable;
    unreadable.eventId = 1;
    unreadable.startTime = startTimeOf(1548188100);
    unreadable.descriptors =
        shortEvent("eng", concat({{0x1F}, bytesOf("compressed")}), bytesOf("text"));
    EventFixture blank = unreadable;
    blank.eventId = 2;
    blank.startTime = startTimeOf(1548191700);
    blank.descriptors = shortEvent("eng", bytesOf("   "), {});
    EventFixture readable = unreadable;
    readable.eventId = 3;
    readable.startTime = startTimeOf(1548195300);
    // Two titles: the one with a character makes the programme.
    readable.descriptors = concat({shortEvent("eng", concat({{0x1F}, bytesOf("x")}), {}),
                                   shortEvent("fra", bytesOf("Journal"), {})});
    std::string dir = makeTempDir();
    std::string stream = dir + "/titles.eit";
    writeFile(stream, eitSection(SectionFixture{}, {unreadable, blank, readable}));
    RunOptions options;
    options.args = {"-d", "-s", stream};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(elementCounts(run.out)["programme"], 1);
    EXPECT_NE(run.out.find(">Journal</title>"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("2 events without a readable title passed over\n"), std::string::npos)
        << run.err;
    // No empty title element beside the one with a character: tv_sort would drop
    // it as a bad title.
    EXPECT_EQ(elementCounts(run.out)["title"], 1) << run.out;
    writeFile(dir + "/guide.xml", bytesOf(run.out));
    ShellResult valid = runCommand("cd '" + dir + "' && tv_validate_file --dtd-file " +
                                   xmltvDtdPath + " guide.xml");
    EXPECT_EQ(valid.status, 0) << valid.out;
    EXPECT_EQ(valid.out.find("Empty title"), std::string::npos) << valid.out;
    ShellResult sorted = runCommand("cd '" + dir + "' && tv_sort --output sorted.xml guide.xml");
    EXPECT_EQ(sorted.status, 0) << sorted.out;
    EXPECT_EQ(sorted.out, "");
    EXPECT_EQ(elementCounts(readFile(dir + "/sorted.xml")), elementCounts(run.out));
    std::filesystem::remove_all(dir);
}

} // namespace
