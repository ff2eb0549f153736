// SPDX-License-Identifier: GPL-2.0-or-later
// Faults that the fuzz targets found, each pinned by a small case: what the
// program now writes for the input that broke the document.
#include "channels/channels.h"
#include "driver/run_state.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "text/dvb_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Loads a "chanidents" text and gives the identifier of each service, in order.
std::vector<std::string> identsOf(const std::string& file, const std::vector<int>& services) {
    std::string dir = makeTempDir();
    std::string path = dir + "/chanidents";
    writeFile(path, Bytes(file.begin(), file.end()));
    RunState& run = freshRun();
    EXPECT_EQ(loadChannelIdents(&run.channels.map, path.c_str(), StopSignal{}), FileReading::Read);
    run.context.settings.useChannelIdents = true;
    std::vector<std::string> idents;
    for (int service : services)
        idents.push_back(channelIdForService(run.channels, service));
    std::filesystem::remove_all(dir);
    return idents;
}

// fuzz_channels: identifier words are copied into attribute values, so a word
// in another encoding than UTF-8, or holding a control character, broke the
// document. Each such byte now becomes U+FFFD; whole UTF-8 characters stay.
TEST(FuzzFindings, ChannelIdentBytesThatXmlCannotCarryAreReplaced) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string word;
        std::string ident;
    };
    const std::vector<Case> cases = {
        {"UTF-8 kept", "Caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA",
         "Caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA"},
        {"Latin-1 byte", "Caf\xE9", "Caf" + fffd},
        {"lone continuation bytes", "a\x80\xBF", "a" + fffd + fffd},
        {"cut sequence before markup", "\xE2\x82<", fffd + fffd + "&lt;"},
        {"overlong form", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd + fffd + fffd + fffd + fffd},
        {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"control characters", "a\x01\x1F\x7F", "a" + fffd + fffd + "\x7F"},
        {"bytes 0xFF", "\xFF\xFF", fffd + fffd},
    };
    for (const Case& c : cases) {
        std::vector<std::string> idents = identsOf("3 " + c.word + "\n4 four\n", {3, 4});
        EXPECT_EQ(idents[0], c.ident) << c.name;
        EXPECT_EQ(idents[1], "four") << c.name;
    }
}

// fuzz_text, fuzz_section, fuzz_pipeline: U+FFFE and U+FFFF are characters of
// two-byte and UTF-8 texts, but XML 1.0 does not allow them in a document, so a
// title holding one broke it. They are now left out; the text around them stays.
TEST(FuzzFindings, NoncharactersOfBroadcastTextsAreLeftOut) {
    struct Case {
        const char* name;
        const char* encoding;
        Bytes field;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"UCS-2 selector 0x11", "ISO6937", {0x11, 0x00, 'A', 0xFF, 0xFF, 0x00, 'B'}, "AB"},
        {"UCS-2 selector 0x14", "ISO6937", {0x14, 0xFF, 0xFE, 0x00, '&'}, "&amp;"},
        {"UTF-8 selector 0x15",
         "ISO6937",
         {0x15, 'x', 0xEF, 0xBF, 0xBE, 0xEF, 0xBF, 0xBF, 'y'},
         "xy"},
        // glibc's UCS-2 converter reads the host's byte order.
        {"UCS-2 encoding setting", "ISO-10646/UCS2", {0xFF, 0xFF, 'z', 0x00, 0xFE, 0xFF}, "z"},
        {"U+FFFD is a character", "ISO6937", {0x15, 0xEF, 0xBF, 0xBD}, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        RunState& run = freshRun();
        openDefaultCharset(run.texts, c.encoding);
        Bytes field = c.field;
        field.push_back(0);
        EXPECT_EQ(dvbTextToXml(run.texts, field.data(), static_cast<uint32_t>(c.field.size())),
                  c.text)
            << c.name;
    }
}

} // namespace
