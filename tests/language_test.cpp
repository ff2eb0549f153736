// SPDX-License-Identifier: GPL-2.0-or-later
// Language codes: the table's two-letter codes, codes it lacks, and codes whose
// bytes are not letters.
#include "descriptors/language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LanguageCase {
    std::string code; // three bytes
    std::string text;
};

std::string lookUp(const std::string& code) {
    LanguageText own;
    return languageCode(reinterpret_cast<const uint8_t*>(code.data()), own);
}

TEST(LanguageCode, Table) {
    const std::vector<LanguageCase> cases = {
        {"eng", "en"},
        {"deu", "de"},
        {"ger", "de"},
        {"scc", "sr"},
        {"srp", "sr"},
        {"mol", "mo"},
        {"cor", "kw"},
        {"aar", "aa"},
        {"zul", "zu"},
        {"tib", "bo"},
        {"arm", "hy"},
        {"chi", "zh"},
        {"fre", "fr"},
        {"fra", "fr"},
        {"kin", "rw"},
        {"spa", "es"},
        {"wel", "cy"},
        {"cze", "cs"},
        {"ces", "cs"},
        {"swe", "sv"},
        // Not in the table: the code comes back as broadcast.
        {"ENG", "ENG"},
        {"Eng", "Eng"},
        {"und", "und"},
        {"mul", "mul"},
        {"qaa", "qaa"},
        {"mis", "mis"},
        {"zxx", "zxx"},
        // A zero byte ends the code.
        {std::string("\0\0\0", 3), ""},
        {std::string("e\0g", 3), "e"},
        {std::string("en\0", 3), "en"},
        // Bytes that would break the document.
        {"a&b", "a&amp;b"},
        {"<\">", "&lt;&quot;&gt;"},
        {"\x01\x7F"
         "a",
         "a"},
        {"\xC3\xA9x", "x"},
        {"a'b", "a'b"},
        {"e n", "e n"},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(c.code.size(), 3u);
        EXPECT_EQ(std::string(lookUp(c.code)), c.text);
    }
}

// A code the table lacks is written into the caller's buffer; a code in the
// table gives the table's text, which stays valid across later calls.
TEST(LanguageCode, AbsentCodesGoToTheCallersBuffer) {
    LanguageText own;
    const char* absent = languageCode(reinterpret_cast<const uint8_t*>("und"), own);
    EXPECT_EQ(absent, own.text);
    EXPECT_STREQ(absent, "und");
    LanguageText other;
    const char* second = languageCode(reinterpret_cast<const uint8_t*>("mul"), other);
    EXPECT_EQ(second, other.text);
    EXPECT_STREQ(absent, "und");
    EXPECT_STREQ(second, "mul");
    const char* found = languageCode(reinterpret_cast<const uint8_t*>("eng"), own);
    EXPECT_STREQ(found, "en");
    EXPECT_NE(found, own.text);
    languageCode(reinterpret_cast<const uint8_t*>("qaa"), own);
    EXPECT_STREQ(found, "en");
}

} // namespace
