// SPDX-License-Identifier: GPL-2.0-or-later
// The video elements of a real terrestrial HD recording against a reading of
// its component descriptors of the test's own, and the component elements of
// today's broadcasts (H.264, HEVC, AC-3, HE-AAC, sign language) against the
// XMLTV DTD.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

namespace {

const std::string frenchCapture = NIGHTJAR_SOURCE_DIR "/tests/data/captures/fr-dttv-2019.eit";

// ---- a reading of the recording of the test's own ----

// What the first video component of an event says: absent when the event has
// none, else its quality line ("" for standard definition).
using VideoReading = std::optional<std::string>;

// One component's video reading from byte 2 and component_type, as EN 300 468
// Table 26 names the video kinds: MPEG-2 (every type; HD from 0x09 to 0x10),
// H.264/AVC (SD 0x01, 0x03 to 0x05, 0x07, 0x08; HD 0x0B, 0x0C, 0x0F, 0x10) and
// HEVC (stream_content 0x9 with stream_content_ext 0x0: HD 0x00 to 0x03, UHD
// 0x06 and 0x07).
VideoReading componentVideo(uint8_t byte2, uint8_t componentType) {
    int content = byte2 & 0x0F;
    int ext = byte2 >> 4;
    int type = componentType;
    static const std::set<int> avcStandard = {0x01, 0x03, 0x04, 0x05, 0x07, 0x08};
    static const std::set<int> avcHigh = {0x0B, 0x0C, 0x0F, 0x10};
    if (content == 0x1) return std::string(type >= 0x09 && type <= 0x10 ? "HDTV" : "");
    if (content == 0x5 && avcStandard.count(type)) return std::string();
    if (content == 0x5 && avcHigh.count(type)) return std::string("HDTV");
    if (content == 0x9 && ext == 0x0 && type <= 0x03) return std::string("HDTV");
    if (content == 0x9 && ext == 0x0 && (type == 0x06 || type == 0x07)) return std::string("UHDTV");
    return std::nullopt;
}

// The first video component of a descriptor loop. The walk stops at a
// descriptor that runs past the loop, as the program's does.
VideoReading firstVideo(const uint8_t* loop, size_t length) {
    size_t at = 0;
    while (at + 2 <= length) {
        size_t size = 2 + loop[at + 1];
        if (at + size > length) break;
        if (loop[at] == 0x50 && size >= 4) {
            VideoReading reading = componentVideo(loop[at + 2], loop[at + 3]);
            if (reading) return reading;
        }
        at += size;
    }
    return std::nullopt;
}

struct ProgrammeReading {
    int service;
    VideoReading video;
    bool operator==(const ProgrammeReading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ProgrammeReading& p) {
    return out << "{service " << p.service << ", video "
               << (p.video ? "\"" + *p.video + "\"" : "none") << "}";
}

// The programmes that a run with -d writes, in order: sound sections of the
// event tables only; each event once, the first time it is met with a title
// and a defined start; an event past the section's end ends its section. The
// document groups them by channel (by service_id, as no list or SDT names
// them), by start (the start_time bytes, MJD then BCD, compare as the times
// do) and by event_id.
std::vector<ProgrammeReading> readProgrammes(const Bytes& stream) {
    struct Found {
        int service;
        Bytes start;
        int eventId;
        VideoReading video;
    };
    std::vector<Found> found;
    std::set<std::pair<int, int>> seen;
    size_t at = 0;
    while (at + 3 <= stream.size()) {
        const uint8_t* section = stream.data() + at;
        size_t total = 3 + (((section[1] & 0x0F) << 8) | section[2]);
        if (at + total > stream.size()) break;
        at += total;
        if (fixtureCrc32(section, total) != 0 || total <= 18) continue;
        if (section[0] < 0x4E || section[0] > 0x6F) continue; // not an event table
        int service = (section[3] << 8) | section[4];
        size_t end = total - 4;
        for (size_t event = 14; event + 12 <= end;) {
            const uint8_t* e = section + event;
            size_t loopLength = ((e[10] & 0x0F) << 8) | e[11];
            if (event + 12 + loopLength > end) break;
            event += 12 + loopLength;
            if (!seen.insert({service, (e[0] << 8) | e[1]}).second) continue;
            bool undefinedStart =
                e[2] == 0xFF && e[3] == 0xFF && e[4] == 0xFF && e[5] == 0xFF && e[6] == 0xFF;
            if (undefinedStart || !loopHasTitle(e + 12, loopLength)) continue;
            found.push_back(
                {service, Bytes(e + 2, e + 7), (e[0] << 8) | e[1], firstVideo(e + 12, loopLength)});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.service, a.start, a.eventId) < std::tie(b.service, b.start, b.eventId);
    });
    std::vector<ProgrammeReading> programmes;
    for (const Found& f : found)
        programmes.push_back({f.service, f.video});
    return programmes;
}

// ---- the document ----

// The programmes of the document in order, each with its channel's service_id
// and what its video element says.
std::vector<ProgrammeReading> documentProgrammes(const std::string& document) {
    const std::string open = "<programme channel=\"", close = "</programme>\n";
    static const std::regex video("^\t<video>\n\t\t<aspect>[^<\n]*</aspect>\n"
                                  "(\t\t<quality>([^<\n]*)</quality>\n)?\t</video>\n");
    std::vector<ProgrammeReading> programmes;
    for (size_t at = document.find(open); at != std::string::npos;
         at = document.find(open, at + 1)) {
        size_t end = document.find(close, at);
        if (end == std::string::npos) break;
        std::string children = document.substr(at, end - at);
        ProgrammeReading reading{std::stoi(children.substr(open.size())), std::nullopt};
        size_t element = children.find("\t<video>\n");
        std::smatch match;
        if (element != std::string::npos) {
            std::string rest = children.substr(element);
            if (std::regex_search(rest, match, video))
                reading.video = match[2].str();
            else
                reading.video = "malformed";
        }
        programmes.push_back(reading);
    }
    return programmes;
}

int countWithVideo(const std::vector<ProgrammeReading>& programmes, const char* quality) {
    int count = 0;
    for (const ProgrammeReading& p : programmes)
        if (p.video && (quality == nullptr || *p.video == quality)) count += 1;
    return count;
}

TEST(ComponentsCapture, VideoAndQualityMatchTheComponentDescriptors) {
    if (!std::filesystem::exists(frenchCapture))
        GTEST_SKIP() << "no recording " << frenchCapture << "";
    std::vector<ProgrammeReading> expected = readProgrammes(bytesOf(readFile(frenchCapture)));
    RunOptions options;
    options.args = {"-d", "-s", "-i", frenchCapture};
    RunResult run = runNightjar(options);
    ASSERT_EQ(run.status, 0);
    std::vector<ProgrammeReading> written = documentProgrammes(run.out);
    EXPECT_EQ(written, expected);

    int withVideo = countWithVideo(expected, nullptr);
    int withHd = countWithVideo(expected, "HDTV");
    std::cout << "[ capture  ] fr-dttv-2019.eit: " << expected.size() << " programmes, "
              << withVideo << " with a video component, " << withHd << " of them HDTV\n";
    EXPECT_EQ(countWithVideo(written, nullptr), withVideo);
    EXPECT_EQ(countWithVideo(written, "HDTV"), withHd);
    // Every element in the document is counted above: none is malformed.
    size_t elements = 0, hdLines = 0;
    for (size_t at = run.out.find("\t<video>\n"); at != std::string::npos;
         at = run.out.find("\t<video>\n", at + 1))
        elements += 1;
    for (size_t at = run.out.find("<quality>HDTV</quality>"); at != std::string::npos;
         at = run.out.find("<quality>HDTV</quality>", at + 1))
        hdLines += 1;
    EXPECT_EQ(elements, static_cast<size_t>(withVideo));
    EXPECT_EQ(hdLines, static_cast<size_t>(withHd));
    // A terrestrial HD multiplex: most of its programmes are H.264 HD.
    EXPECT_GT(withHd * 2, static_cast<int>(expected.size()));
}

// ---- the element forms against the DTD ----

// An event of the next hour with a title and the components.
EventFixture titled(uint16_t eventId, const std::string& title,
                    std::initializer_list<Bytes> components) {
    EventFixture event;
    event.eventId = eventId;
    event.descriptors = shortEvent("fra", bytesOf(title), {});
    for (const Bytes& c : components)
        append(event.descriptors, c);
    return event;
}

// Byte 2 exactly as given (componentDescriptor sets stream_content_ext).
Bytes component(uint8_t content, uint8_t componentType, const std::string& lang) {
    return descriptor(0x50, concat({{content, componentType, 0x01}, bytesOf(lang)}));
}

TEST(ComponentsCapture, EveryComponentElementFormIsValidXmltv) {
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    if (!haveXmltvDtd()) GTEST_SKIP() << "no XMLTV DTD at " << xmltvDtdPath << " (xmltv-util)";
    std::vector<EventFixture> events = {
        titled(1, "H.264 HD",
               {component(0xF5, 0x0B, "fra"), component(0xF4, 0xC5, "fra"),
                component(0xF4, 0xC2, "qad"), component(0xF3, 0x24, "fra"),
                component(0xF3, 0x03, "fra")}),
        titled(2, "HEVC UHD",
               {component(0x09, 0x06, "deu"), component(0x06, 0x05, "deu"),
                component(0x03, 0x30, "deu"), component(0x03, 0x41, "deu")}),
        titled(3, "MPEG-2 HD",
               {component(0x01, 0x0C, "eng"), component(0x04, 0x01, "eng"),
                component(0x03, 0x31, "eng")}),
        titled(4, "H.264 SD",
               {component(0x05, 0x03, "ita"), component(0x04, 0x03, "ita"),
                component(0x06, 0x41, "ita")}),
        titled(5, "HEVC HD, no audio text",
               {component(0x09, 0x00, "spa"), component(0x04, 0x06, "spa")}),
        titled(6, "HE-AAC mono", {component(0x06, 0x01, "nld")}),
        titled(7, "HE-AAC for the hard of hearing", {component(0x06, 0x45, "swe")}),
    };
    RunResult run = runOnStream(eitSection({}, events));
    ASSERT_EQ(run.status, 0);
    for (const char* line :
         {"<quality>HDTV</quality>", "<quality>UHDTV</quality>", "<stereo>dolby</stereo>",
          "<stereo>dolby digital</stereo>", "<stereo>bilingual</stereo>",
          "<stereo>surround</stereo>", "<stereo>x-hardofhearing</stereo>",
          "<subtitles type=\"deaf-signed\">", "<subtitles type=\"teletext\">"})
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line;
    XmlCheck valid = checkValidWithoutCrids(run.out);
    EXPECT_EQ(valid.status, 0) << valid.messages.substr(0, 2000) << "\n" << run.out;
}

} // namespace
