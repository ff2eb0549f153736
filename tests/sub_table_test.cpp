// SPDX-License-Identifier: GPL-2.0-or-later
// The sections of a sub-table that both the SDT's carousel and the schedule
// bitmaps keep: completeness at the words' edges, a new version, a new last
// section.
#include "bytes/sub_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The version is started first because that clears earlier marks; marking before it would lose
// them. Numbers above last are marked too, which the case with sections 3 and 200 relies on.
SubTableSections withSections(uint8_t last, const std::vector<int>& numbers) {
    SubTableSections table;
    startSubTableVersion(table, 3);
    table.lastSection = last;
    for (int number : numbers)
        subTableMark(table, static_cast<uint8_t>(number));
    return table;
}

// Both ends are included, so upTo(63) gives 64 numbers. The counter is an int because a uint8_t
// would wrap from 255 to 0 and upTo(255) would never end.
std::vector<int> upTo(int last) {
    std::vector<int> numbers;
    for (int number = 0; number <= last; ++number)
        numbers.push_back(number);
    return numbers;
}

} // namespace

TEST(SubTableSections, CompleteWhenEverySectionToTheLastHasCome) {
    struct Case {
        const char* name;
        uint8_t last;
        std::vector<int> numbers;
        bool complete;
    };
    // The list starts at 0, so index 64 holds section 64. The last section, 255, stays in, leaving
    // a gap only in the middle.
    std::vector<int> allBut64 = upTo(255);
    allBut64.erase(allBut64.begin() + 64);
    const std::vector<Case> cases = {
        {"none of one", 0, {}, false},
        {"one of one", 0, {0}, true},
        {"the last of two alone", 1, {1}, false},
        {"0 to 63", 63, upTo(63), true},
        {"0 to 63 of 0 to 64", 64, upTo(63), false},
        {"0 to 64", 64, upTo(64), true},
        {"all 256", 255, upTo(255), true},
        {"all 256 but 64", 255, allBut64, false},
        {"all but the last of 256", 255, upTo(254), false},
        {"sections past the last do not count", 2, {0, 1, 2, 3, 200}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subTableComplete(withSections(c.last, c.numbers)), c.complete) << c.name;
}

TEST(SubTableSections, ANewVersionAndANewLastSection) {
    SubTableSections table = withSections(255, {0, 1, 70, 130, 255});
    EXPECT_TRUE(subTableHas(table, 70));
    EXPECT_FALSE(subTableHas(table, 71));
    // Lowering the last section from 255 to 70 keeps 70 itself and forgets 130 and 255.
    dropSectionsPast(table, 70);
    EXPECT_EQ(table.lastSection, 70);
    EXPECT_TRUE(subTableHas(table, 70));
    EXPECT_FALSE(subTableHas(table, 130));
    EXPECT_FALSE(subTableHas(table, 255));
    // Sections 0, 1 and 70 outlived the drop, so only the change from version 3 to 4 can clear
    // them.
    startSubTableVersion(table, 4);
    EXPECT_EQ(table.version, 4);
    for (int number : {0, 1, 70})
        EXPECT_FALSE(subTableHas(table, static_cast<uint8_t>(number))) << number;
}
