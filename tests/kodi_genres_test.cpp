// SPDX-License-Identifier: GPL-2.0-or-later
// examples/kodi-genres.xml, the genre mapping file for Kodi's PVR IPTV Simple
// client, is made from the category table: one record per category text with
// its content byte. The test fails when the file and the table differ.
#include "descriptors/tables.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <regex>

namespace {

const std::string genresFile = NIGHTJAR_SOURCE_DIR "/examples/kodi-genres.xml";
const std::string madeFile = NIGHTJAR_BUILD_DIR "/kodi-genres.xml";

// The mapping file of the table: genreId is the content descriptor's byte,
// content_nibble_level_1 and content_nibble_level_2. The texts are stored
// escaped, as the guide carries them, so they go in as they are.
std::string genresOfTable() {
    std::string file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!-- nightjar's category texts and their DVB content bytes, for the\n"
                       "     genre text mappings of Kodi's PVR IPTV Simple client. Made from\n"
                       "     the category table of nightjar's source (src/descriptors/tables.h);\n"
                       "     the test KodiGenres.* checks that the two agree. -->\n"
                       "<genres>\n"
                       "  <name>nightjar DVB EIT</name>\n";
    for (const KeyedText* record = categoryTexts; record->key != -1; ++record) {
        char line[160];
        snprintf(line, sizeof line, "  <genre genreId=\"0x%02X\">%s</genre>\n", record->key,
                 record->text);
        file += line;
    }
    return file + "</genres>\n";
}

TEST(KodiGenres, TheExampleFileIsTheOneOfTheCategoryTable) {
    std::string made = genresOfTable();
    std::string shipped = readFile(genresFile);
    if (shipped != made) writeFile(madeFile, bytesOf(made));
    EXPECT_TRUE(shipped == made) << "examples/kodi-genres.xml and the category table differ; "
                                    "the file of the table is "
                                 << madeFile << ": cp " << madeFile << " " << genresFile;
}

// Read back on its own: every category text with its byte, in the table's
// order, and nothing else.
TEST(KodiGenres, HoldsEveryCategoryTextWithItsByte) {
    std::string shipped = readFile(genresFile);
    static const std::regex record("<genre genreId=\"0x([0-9A-F]{2})\">([^<]*)</genre>");
    const KeyedText* expected = categoryTexts;
    int records = 0;
    for (std::sregex_iterator it(shipped.begin(), shipped.end(), record), end; it != end; ++it) {
        ASSERT_NE(expected->key, -1) << "more records than categories";
        EXPECT_EQ(std::stoi((*it)[1].str(), nullptr, 16), expected->key);
        EXPECT_EQ((*it)[2].str(), expected->text);
        ++expected;
        ++records;
    }
    EXPECT_EQ(expected->key, -1) << "a category without a record";
    EXPECT_EQ(records, keyedTextCount(categoryTexts));
}

TEST(KodiGenres, IsWellFormed) {
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    XmlCheck check = checkWellFormed(readFile(genresFile));
    EXPECT_EQ(check.status, 0) << check.messages;
}

} // namespace
