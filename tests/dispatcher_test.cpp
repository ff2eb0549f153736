// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor passes: the pass, not the loop order, fixes the order of the
// children; unknown tags get a comment in the first pass only; a descriptor that
// does not fit its loop ends the pass.
#include "descriptors/descriptors.h"
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/test_run.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Sends one descriptor loop through renderEventDescriptors on a fresh run and gives back the
// captured output. The new run for each call keeps the text state of one case away from the next.
// The local variable hides this function's name inside the body.
std::string render(const Bytes& loop) {
    RunState& run = freshRun();
    EventRender render{run.document.out, run.texts};
    return captureRun([&] {
               renderEventDescriptors(render, loop.data(), static_cast<int32_t>(loop.size()));
           })
        .out;
}

// The comment expected for a tag that has no handler. The id is lower-case hexadecimal without a
// leading zero, so tag 0x01 is given as "1" and 0x4A as "4a". The length counts the payload
// without the two header bytes: a descriptor of twelve zero bytes gives Len="12".
std::string unknown(const char* id, int length) {
    return std::string("\t<!--Unknown_Please_Report ID=\"") + id + "\" Len=\"" +
           std::to_string(length) + "\" -->\n";
}

// The whole output is compared, so a comment repeated by a later pass would fail the case just as
// a missing one would.
TEST(Dispatcher, UnknownTagsGetACommentOnce) {
    struct Case {
        const char* name;
        Bytes loop;
        std::string out;
    };
    // In the case among the titles, comments and titles follow the loop, while "Sub" comes last
    // although its descriptor stands before tag 0x90: sub-titles belong to a later pass, which
    // writes no comments. In the case past the loop, 0x4B announces five bytes and two follow, so
    // it gets no comment, but the one for 0x4A before it stays.
    const std::vector<Case> cases = {
        {"empty loop", {}, ""},
        {"linkage", descriptor(0x4A, Bytes(12, 0)), unknown("4a", 12)},
        {"0x87 and 0xFF", concat({descriptor(0x87, {1}), descriptor(0xFF, {})}),
         unknown("87", 1) + unknown("ff", 0)},
        {"0x01 and 0x80", concat({descriptor(0x01, {}), descriptor(0x80, {})}),
         unknown("1", 0) + unknown("80", 0)},
        {"silent tags",
         concat({descriptor(0x00, {}), descriptor(0x4F, {1}), descriptor(0x52, {1}),
                 descriptor(0x53, {}), descriptor(0x5E, {}), descriptor(0x5F, {0, 0, 0, 1}),
                 descriptor(0x64, {}), descriptor(0x69, {}), descriptor(0x81, {}),
                 descriptor(0x82, {}), descriptor(0x83, {}), descriptor(0x84, {}),
                 descriptor(0x85, {}), descriptor(0x86, {})}),
         ""},
        {"comments stand among the titles",
         concat({descriptor(0x4A, {}), shortEvent("eng", bytesOf("One"), bytesOf("Sub")),
                 descriptor(0x90, {7, 7}), shortEvent("deu", bytesOf("Zwei"), {})}),
         unknown("4a", 0) + "\t<title lang=\"en\">One</title>\n" + unknown("90", 2) +
             "\t<title lang=\"de\">Zwei</title>\n\t<sub-title lang=\"en\">Sub</sub-title>\n"},
        {"a zero-length descriptor steps two bytes",
         concat({descriptor(0x4A, {}), descriptor(0x4B, {})}), unknown("4a", 0) + unknown("4b", 0)},
        {"a descriptor past the loop ends the pass",
         concat({descriptor(0x4A, {}), Bytes{0x4B, 0x05, 1, 2}}), unknown("4a", 0)},
        {"a tag on the loop's last byte ends the pass", concat({descriptor(0x4A, {}), Bytes{0x4B}}),
         unknown("4a", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.loop), c.out);
    }
}

// The loop holds the descriptors in an order far from the expected one, with the rating first and
// the title last, so output that followed the loop would not match.
TEST(Dispatcher, OrderComesFromThePassNotTheLoop) {
    Bytes content = contentDescriptor({{0x10, 0x00}});
    // The language "und" gives no language line, so the single line expected, "de", comes from the
    // audio component.
    Bytes video = componentDescriptor(0x01, 0x03, "und");
    Bytes audio = componentDescriptor(0x02, 0x03, "deu");
    // The rating byte is three less than the age it stands for: 0x09 gives 12.
    Bytes rating = ratingDescriptor({{"DEU", 0x09}});
    Bytes crid = descriptor(0x76, cridEntry(0x01, bytesOf("/ep1")));
    Bytes extended = extendedEvent(0, 0, "eng", {}, bytesOf("About it"));
    Bytes shortEv = shortEvent("eng", bytesOf("Title"), bytesOf("Sub"));
    std::string expected = "\t<title lang=\"en\">Title</title>\n"
                           "\t<sub-title lang=\"en\">Sub</sub-title>\n"
                           "\t<desc lang=\"en\">About it</desc>\n"
                           "\t<category>Movie / Drama</category>\n"
                           "\t<language>de</language>\n"
                           "\t<crid type='item'>/ep1</crid>\n"
                           "\t<video>\n\t\t<aspect>16:9</aspect>\n\t</video>\n"
                           "\t<audio>\n\t\t<stereo>stereo</stereo>\n\t</audio>\n"
                           "\t<rating system=\"dvb\">\n\t\t<value>12</value>\n\t</rating>\n";
    EXPECT_EQ(render(concat({rating, crid, content, audio, video, extended, shortEv})), expected);
}

// Takes the two-letter code as it is written out, not the three-letter one of the descriptor:
// "deu" in the loop is "de" here.
std::string subtitlesOf(const char* code) {
    return std::string("\t<subtitles type=\"teletext\">\n\t\t<language>") + code +
           "</language>\n\t</subtitles>\n";
}

// Takes the age as written, not the descriptor's byte: 0x09 gives 12 and 0x0C gives 15.
std::string ratingOf(int value) {
    return "\t<rating system=\"dvb\">\n\t\t<value>" + std::to_string(value) +
           "</value>\n\t</rating>\n";
}

// Every subtitles element comes before every rating, as the XMLTV DTD orders
// them; each kind keeps the order of its descriptors in the loop.
TEST(Dispatcher, SubtitlesComeBeforeRatings) {
    Bytes de = componentDescriptor(0x03, 0x01, "deu");
    Bytes en = componentDescriptor(0x03, 0x01, "eng");
    Bytes twelve = ratingDescriptor({{"DEU", 0x09}});
    Bytes fifteen = ratingDescriptor({{"GBR", 0x0C}});
    struct Case {
        const char* name;
        Bytes loop;
        std::string out;
    };
    // Traced for the interleaved case: the loop 15, de, 12, en gives de, en, 15, 12. The subtitles
    // move ahead of the ratings, but 15 stays before 12, so nothing is sorted by value.
    const std::vector<Case> cases = {
        {"ratings first", concat({twelve, fifteen, de, en}),
         subtitlesOf("de") + subtitlesOf("en") + ratingOf(12) + ratingOf(15)},
        {"interleaved", concat({fifteen, de, twelve, en}),
         subtitlesOf("de") + subtitlesOf("en") + ratingOf(15) + ratingOf(12)},
        {"subtitles first", concat({en, de, twelve}),
         subtitlesOf("en") + subtitlesOf("de") + ratingOf(12)},
        {"ratings alone", concat({fifteen, twelve}), ratingOf(15) + ratingOf(12)},
        // A rating after the audio of pass 6, the subtitles and rating after it.
        {"behind the audio", concat({twelve, componentDescriptor(0x02, 0x03, "deu"), de}),
         "\t<language>de</language>\n\t<audio>\n\t\t<stereo>stereo</stereo>\n\t</audio>\n" +
             subtitlesOf("de") + ratingOf(12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.loop), c.out);
    }
}

// The component counter starts again in every pass: the language line of pass 4
// does not hold back the video and audio of passes 5 and 6.
TEST(Dispatcher, ComponentCounterIsPerPass) {
    // Audio stands before video in the loop, yet the video element is expected first, because its
    // pass runs earlier. The two components also differ in language, so the one language line can
    // be traced to the audio.
    Bytes loop =
        concat({componentDescriptor(0x02, 0x03, "eng"), componentDescriptor(0x01, 0x01, "und")});
    EXPECT_EQ(render(loop), "\t<language>en</language>\n"
                            "\t<video>\n\t\t<aspect>4:3</aspect>\n\t</video>\n"
                            "\t<audio>\n\t\t<stereo>stereo</stereo>\n\t</audio>\n");
}

} // namespace
