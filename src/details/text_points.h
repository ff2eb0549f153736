// SPDX-License-Identifier: GPL-2.0-or-later
// A text that the details are read from, and its code points at a byte offset:
// what the episode forms and the free-text rules both read it with.
#pragma once

#include "text/utf8_fold.h"

#include <cstddef>
#include <cstdint>

struct DetailText {
    const char* data;
    size_t length;
};

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The code point that starts at the byte offset, 0 past the end.
inline uint32_t pointAt(DetailText text, size_t at) {
    return at < text.length ? takeCodePoint(text.data, text.length, at) : 0;
}

// The code point that ends at the byte offset, 0 at the start.
inline uint32_t pointBefore(DetailText text, size_t at) {
    return at > 0 ? codePointBefore(text.data, at) : 0;
}
