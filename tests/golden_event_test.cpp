// SPDX-License-Identifier: GPL-2.0-or-later
// One realistic event through the real binary, byte for byte: two languages, a
// three-part description with items (and the credits and date they give),
// categories, components, CRIDs and a rating. And the demo's sample stream:
// current with its generator, and valid.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace {

// 22 January 2019, 20:15:00 UTC: long past, so the run needs -d.
const time_t eventStart = 1548188100;

Bytes goldenLoop() {
    // "Müller" and "Löbau" in the default table (ISO 6937: the diaeresis 0xC8
    // before its letter), and once in ISO 8859-9 behind the selector 0x05.
    const Bytes muellerDefault = concat({bytesOf("Der Fall M"), {0xC8, 'u'}, bytesOf("ller")});
    const Bytes muellerLatin5 = concat({{0x05}, bytesOf("The M"), {0xFC}, bytesOf("ller case")});
    const Bytes loebau = concat({bytesOf("Ulrich Tukur, Eva L"), {0xC8, 'o'}, bytesOf("bau")});
    return concat({
        shortEvent("deu", bytesOf("Tatort"), muellerDefault),
        shortEvent("eng", bytesOf("Crime Scene"), muellerLatin5),
        extendedEvent(
            0, 2, "deu",
            {{bytesOf("Regie"), bytesOf("Anna Schmidt")}, {bytesOf("Darsteller"), loebau}},
            bytesOf("Ein Mord in ")),
        extendedEvent(1, 2, "deu", {}, bytesOf("Frankfurt & Umgebung, ")),
        extendedEvent(2, 2, "deu", {{bytesOf("Jahr"), bytesOf("2019")}}, bytesOf("spannend.")),
        extendedEvent(0, 0, "eng", {}, bytesOf("A murder in Frankfurt.")),
        componentDescriptor(0x1, 0x03, "deu"), // video, 16:9
        componentDescriptor(0x2, 0x03, "deu"), // audio, stereo
        componentDescriptor(0x2, 0x01, "eng"), // second audio: a comment only
        componentDescriptor(0x3, 0x10, "deu"), // subtitles
        contentDescriptor({{0x10, 0x00}, {0x11, 0x00}, {0x10, 0x00}}),
        ratingDescriptor({{"DEU", 0x09}}),
        descriptor(0x76, concat({cridEntry(0x32, bytesOf("/series/tatort")),
                                 cridEntry(0x31, bytesOf("/2019/1234"))})),
    });
}

const char* const goldenProgrammes =
    "<channel id=\"28106.dvb.guide\">\n"
    "\t<display-name>Das Erste</display-name>\n"
    "</channel>\n"
    "<programme channel=\"28106.dvb.guide\" start=\"20190122201500 +0000\" "
    "stop=\"20190122214500 +0000\">\n"
    " \t<title lang=\"de\">Tatort</title>\n"
    "\t<title lang=\"en\">Crime Scene</title>\n"
    "\t<sub-title lang=\"de\">Der Fall Müller</sub-title>\n"
    "\t<sub-title lang=\"en\">The Müller case</sub-title>\n"
    "\t<desc lang=\"de\">Regie: Anna Schmidt; Darsteller: Ulrich Tukur, Eva Löbau; Ein Mord in "
    "Frankfurt &amp; Umgebung, Jahr: 2019; spannend.</desc>\n"
    "\t<desc lang=\"en\">A murder in Frankfurt.</desc>\n"
    // From the items Regie, Darsteller and Jahr (in the third part of the desc).
    "\t<credits>\n"
    "\t\t<director>Anna Schmidt</director>\n"
    "\t\t<actor>Ulrich Tukur</actor>\n"
    "\t\t<actor>Eva Löbau</actor>\n"
    "\t</credits>\n"
    "\t<date>2019</date>\n"
    "\t<category>Movie / Drama</category>\n"
    "\t<category>Movie - detective/thriller</category>\n"
    "\t<language>de</language>\n"
    "\t<!--language>en</language-->\n"
    "\t<video>\n"
    "\t\t<aspect>16:9</aspect>\n"
    "\t</video>\n"
    "\t<crid type='series'>/series/tatort</crid>\n"
    "\t<crid type='item'>/2019/1234</crid>\n"
    "\t<audio>\n"
    "\t\t<stereo>stereo</stereo>\n"
    "\t</audio>\n"
    "\t<subtitles type=\"teletext\">\n"
    "\t\t<language>de</language>\n"
    "\t</subtitles>\n"
    "\t<rating system=\"dvb\">\n"
    "\t\t<value>12</value>\n"
    "\t</rating>\n"
    "</programme>\n";

RunResult runGolden() {
    SectionFixture header;
    header.serviceId = 28106;
    EventFixture event;
    event.eventId = 0x1234;
    event.startTime = startTimeOf(eventStart);
    event.duration = durationOf(1, 30, 0);
    event.descriptors = goldenLoop();
    Bytes section = eitSection(header, {event});
    RunOptions options;
    options.args = {"-d", "-s", "-i", "-"};
    // The same section twice: the repeat writes nothing.
    options.input = concat({section, section});
    options.inputIsFile = true;
    options.files = {{"channels.conf", "Das Erste:11837:h:0:27500:101:102:28106\n"}};
    return runNightjar(options);
}

TEST(GoldenEvent, WholeDocumentByteForByte) {
    RunResult run = runGolden();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(documentHead) + goldenProgrammes + documentTail);
}

TEST(GoldenEvent, DocumentIsValidXmltv) {
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    RunResult run = runGolden();
    XmlCheck wellFormed = checkWellFormed(run.out);
    EXPECT_EQ(wellFormed.status, 0) << wellFormed.messages;
    if (!haveXmltvDtd()) GTEST_SKIP() << xmltvDtdPath << " is absent (Debian's xmltv-util)";
    XmlCheck valid = checkValidWithoutCrids(run.out);
    EXPECT_EQ(valid.status, 0) << valid.messages;
}

// ---- the sample stream of examples/ ----

const std::string examplesDir = NIGHTJAR_SOURCE_DIR "/examples";
const std::string sampleGenerator = NIGHTJAR_BUILD_DIR "/make_sample";

int count(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<int>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// The README's demo: cd examples && nightjar -d -i sample.eit.
RunResult runDemo(std::vector<std::string> extra = {}) {
    RunOptions options;
    options.args = {"-d", "-s", "-i", examplesDir + "/sample.eit"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.files = {{"channels.conf", readFile(examplesDir + "/channels.conf")}};
    return runNightjar(options);
}

TEST(SampleStream, IsWhatItsGeneratorWrites) {
    if (!std::filesystem::exists(sampleGenerator)) GTEST_SKIP() << sampleGenerator << " not built";
    std::string dir = makeTempDir();
    std::string command = sampleGenerator + " " + dir + "/sample.eit";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_TRUE(readFile(dir + "/sample.eit") == readFile(examplesDir + "/sample.eit"))
        << "examples/sample.eit is out of date: regenerate it (see examples/make_sample.cpp)";
    std::filesystem::remove_all(dir);
}

TEST(SampleStream, DemoShowsTheWholeGuide) {
    RunResult run = runDemo();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Three channels; eight programmes: the repeated section and the update add none.
    EXPECT_EQ(count(run.out, "<channel id="), 3);
    EXPECT_EQ(count(run.out, "<programme "), 8);
    for (const char* element : {"<title lang=\"en\">Crime Scene</title>",
                                "<sub-title lang=\"de\">Der Fall Müller</sub-title>",
                                "<desc lang=\"fr\">Réalisation: Su Rynard; Imaginez",
                                "<category>live broadcast</category>",
                                "<!--language>en</language-->", "<aspect>221:100</aspect>",
                                "<stereo>surround</stereo>", "<crid type='series'>/series/tatort",
                                "<subtitles type=\"teletext\">", "<value>12</value>"})
        EXPECT_NE(run.out.find(element), std::string::npos) << element;
    if (!haveXmllint()) return;
    XmlCheck wellFormed = checkWellFormed(run.out);
    EXPECT_EQ(wellFormed.status, 0) << wellFormed.messages;
    if (!haveXmltvDtd()) return;
    XmlCheck valid = checkValidWithoutCrids(run.out);
    EXPECT_EQ(valid.status, 0) << valid.messages;
}

// The sample's items: Regie, Darsteller and Jahr of the crime drama,
// Réalisation of the documentary, Commentary of the match and Moderation of
// the sports magazine. No text of the sample names an episode ("(1/2)" alone
// is no episode number).
TEST(SampleStream, DetailsFromItems) {
    RunResult run = runDemo();
    EXPECT_EQ(count(run.out, "<credits>"), 4);
    EXPECT_EQ(count(run.out, "<date>"), 1);
    EXPECT_EQ(count(run.out, "<country"), 0);
    EXPECT_EQ(count(run.out, "<episode-num"), 0);
    for (const char* element :
         {"\t<credits>\n\t\t<director>Anna Schmidt</director>\n\t\t<actor>Ulrich Tukur</actor>\n"
          "\t\t<actor>Eva Löbau</actor>\n\t</credits>\n\t<date>2024</date>\n",
          "\t<credits>\n\t\t<director>Su Rynard</director>\n\t</credits>\n",
          "\t<credits>\n\t\t<commentator>J. Smith</commentator>\n\t</credits>\n",
          "\t<credits>\n\t\t<presenter>Jessy Wellmer</presenter>\n\t</credits>\n"})
        EXPECT_NE(run.out.find(element), std::string::npos) << element;
    std::cout << "[ sample   ] programmes with <credits> " << count(run.out, "<credits>")
              << ", <date> " << count(run.out, "<date>") << ", <country "
              << count(run.out, "<country") << ", <episode-num " << count(run.out, "<episode-num")
              << "\n";
}

TEST(SampleStream, UpdateIsWrittenWithU) {
    RunResult run = runDemo({"-u"});
    EXPECT_EQ(count(run.out, "<programme "), 10);
    EXPECT_NE(run.out.find("<sub-title lang=\"en\">Live from Wembley, with extra time</sub-title>"),
              std::string::npos);
}

} // namespace
