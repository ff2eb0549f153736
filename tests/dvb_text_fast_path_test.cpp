// Printable ASCII skips the converter only where the converter would copy it
// unchanged: the result is the same as through iconv in every case.
#include "driver/run_state.h"
#include "text/dvb_text.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string convert(std::string field) {
    std::string copy = field;
    return dvbTextToXml(reinterpret_cast<uint8_t*>(copy.data()),
                        static_cast<uint32_t>(copy.size()));
}

TEST(DvbTextFastPath, AsciiComesOutAsItWouldThroughTheConverter) {
    resetRunState();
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
    resetRunState();
}

// A stateful encoding keeps its shift state from one text to the next, so the
// same ASCII bytes may then stand for other characters.
TEST(DvbTextFastPath, StatefulEncodingAlwaysGoesThroughTheConverter) {
    resetRunState();
    settings.encoding = "ISO-2022-JP";
    EXPECT_EQ(convert("A\x1B$B"), "A");
    EXPECT_EQ(convert("0!"), "\xE4\xBA\x9C"); // JIS X 0208 0x3021
    resetRunState();
}

} // namespace
