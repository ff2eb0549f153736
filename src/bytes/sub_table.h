// SPDX-License-Identifier: GPL-2.0-or-later
// The sections of one sub-table that have come for its present version: what
// the SDT's carousel and the schedule bitmaps both keep of a sub-table, each
// with its own rules for versions on top.
#pragma once

#include <cstdint>

// One bit per section_number, for the version and last_section_number taken.
struct SubTableSections {
    uint8_t version = 0;
    uint8_t lastSection = 0;   // last_section_number
    uint64_t received[4] = {}; // one bit per section_number
};

// A new version holds none of the sections of the one before.
inline void startSubTableVersion(SubTableSections& table, uint8_t version) {
    table.version = version;
    for (uint64_t& word : table.received)
        word = 0;
}

inline bool subTableHas(const SubTableSections& table, uint8_t number) {
    return (table.received[number / 64] >> (number % 64) & 1) != 0;
}

inline void subTableMark(SubTableSections& table, uint8_t number) {
    table.received[number / 64] |= uint64_t{1} << (number % 64);
}

// A new last_section_number: the sections past it are no part of the
// sub-table any more.
inline void dropSectionsPast(SubTableSections& table, uint8_t last) {
    table.lastSection = last;
    for (uint32_t number = last + 1u; number < 256; ++number)
        table.received[number / 64] &= ~(uint64_t{1} << (number % 64));
}

// Every section from 0 to last_section_number has come.
inline bool subTableComplete(const SubTableSections& table) {
    for (uint32_t word = 0; word * 64 <= table.lastSection; ++word) {
        uint32_t bits = table.lastSection - word * 64 + 1;
        uint64_t wanted = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        if ((table.received[word] & wanted) != wanted) return false;
    }
    return true;
}
