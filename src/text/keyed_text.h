// SPDX-License-Identifier: GPL-2.0-or-later
// Tables of a key and a text, ending with the record whose key is -1, and their
// one lookup.
#pragma once

#include <cstdint>

struct KeyedText {
    int32_t key;
    const char* text; // nullptr: no text
};

// Scans from the first record; the first record with the key wins, and a key no
// record holds gives the end record's absent text.
constexpr const char* findKeyedText(const KeyedText* table, int32_t key) {
    for (;; ++table) {
        if (table->key == key || table->key == -1) return table->text;
    }
}

// The number of records before the end record, for static checks of a table.
template <int N> constexpr int keyedTextCount(const KeyedText (&table)[N]) {
    int count = 0;
    while (count < N && table[count].key != -1)
        ++count;
    return count;
}
