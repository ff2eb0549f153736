// SPDX-License-Identifier: GPL-2.0-or-later
// Printable ASCII skips the converter only where the converter would copy it
// unchanged: the result is the same as through iconv in every case.
#include "driver/run_state.h"
#include "helpers/test_run.h"
#include "text/dvb_text.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// The converted text; the byte count given beside it must be the text's own,
// on the fast paths and through the converter alike.
std::string convert(std::string field) {
    XmlText converted =
        convertDvbText(currentRun().texts, reinterpret_cast<const uint8_t*>(field.data()),
                       static_cast<uint32_t>(field.size()));
    EXPECT_EQ(converted.length, strlen(converted.text));
    return converted.text;
}

TEST(DvbTextFastPath, AsciiComesOutAsItWouldThroughTheConverter) {
    freshRun();
    std::string all;
    for (int byte = 0x20; byte < 0x7F; ++byte)
        all += static_cast<char>(byte);
    std::string escaped;
    for (char c : all)
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    EXPECT_EQ(convert(all), escaped);          // default table
    EXPECT_EQ(convert("\x05" + all), escaped); // ISO 8859-9
    EXPECT_EQ(convert("\x15" + all), escaped); // UTF-8
    EXPECT_EQ(convert("Caf\xC2"
                      "e"),
              "Caf\xC3\xA9"); // not ASCII: through the converter
    freshRun();
}

// A stateful encoding reads ASCII bytes as other characters once a text has
// shifted it, so its texts always go through the converter; and each text
// starts in the initial state, whatever the text before it left.
TEST(DvbTextFastPath, StatefulEncodingConvertsEachTextOnItsOwn) {
    freshRun();
    ASSERT_TRUE(openDefaultCharset(currentRun().texts, "ISO-2022-JP"));
    EXPECT_EQ(convert("A\x1B$B"), "A");
    EXPECT_EQ(convert("0!"), "0!");
    EXPECT_EQ(convert("A\x1B$B0!"), "A\xE4\xBA\x9C"); // JIS X 0208 0x3021
    EXPECT_EQ(convert("\x05x"), "x");                 // another set between
    EXPECT_EQ(convert("0!"), "0!");
    freshRun();
}

} // namespace

namespace {

// Random fields in the character sets that convert by table, each through the
// fast paths and through iconv alone: the results and the messages agree.
TEST(DvbTextFastPath, TableConversionEqualsTheConverter) {
    const std::vector<std::string> selectors = {
        "", "\x01", "\x05", "\x0B", std::string("\x10\x00\x02", 3), std::string("\x10\x00\x0F", 3)};
    std::mt19937 random(7);
    for (const std::string& selector : selectors) {
        for (int round = 0; round < 3000; ++round) {
            std::string field = selector.empty() ? "A" : selector;
            size_t length = random() % 40;
            for (size_t i = 0; i < length; ++i) {
                // Mostly letters, with accents, high bytes, controls and entities.
                uint32_t pick = random() % 10;
                field += static_cast<char>(pick < 5   ? 'a' + random() % 26
                                           : pick < 8 ? 0xA0 + random() % 96
                                                      : random() % 256);
            }
            std::string fast, slow, fastErr, slowErr;
            for (bool enabled : {true, false}) {
                currentRun().texts.fastPaths = enabled;
                char* text = nullptr;
                size_t size = 0;
                FILE* saved = stderr;
                stderr = open_memstream(&text, &size);
                (enabled ? fast : slow) = convert(field);
                fclose(stderr);
                stderr = saved;
                (enabled ? fastErr : slowErr) = std::string(text, size);
                free(text);
            }
            ASSERT_EQ(fast, slow) << "field of " << field.size() << " bytes, selector "
                                  << selector.size();
            ASSERT_EQ(fastErr, slowErr);
        }
    }
    freshRun();
}

} // namespace
