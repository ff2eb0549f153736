// SPDX-License-Identifier: GPL-2.0-or-later
// The CRC-32/MPEG-2 of sections: check value, soundness of a whole section.
#include "helpers/fixtures.h"
#include "input/crc32.h"

#include <gtest/gtest.h>

// Holds sectionCrc32 and sectionCrc32Table to the same known answer, then tries sectionCrc32 alone
// on empty and whole-section input.
TEST(SectionCrc32, CheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(sectionCrc32(digits, sizeof digits), 0x0376E6E7u);
    EXPECT_EQ(sectionCrc32Table(digits, sizeof digits), 0x0376E6E7u);
}

TEST(SectionCrc32, EmptyBlockGivesInitialValue) {
    EXPECT_EQ(sectionCrc32(nullptr, 0), 0xFFFFFFFFu);
}

TEST(SectionCrc32, WholeSectionWithItsCrcIsZero) {
    Bytes section = titledEventSection(7, 9, "News");
    // No final inversion is applied, so running on through the stored CRC cancels the remainder to
    // zero.
    EXPECT_EQ(sectionCrc32(section.data(), section.size()), 0u);
    // One flipped bit always changes a CRC.
    section[10] ^= 0x01;
    EXPECT_NE(sectionCrc32(section.data(), section.size()), 0u);
}
