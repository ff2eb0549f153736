// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 text read code point by code point, capitals folded to small letters, and
// the letters that make up a word: enough to compare the words of broadcast text
// without case, at compile time as well as at run time.
#pragma once

#include <cstddef>
#include <cstdint>

// The code point that starts at text[at], with at moved past it. A byte that
// starts no whole sequence of two to four bytes stands for itself, so every
// call moves on by at least one byte.
constexpr uint32_t takeCodePoint(const char* text, size_t length, size_t& at) {
    uint8_t lead = static_cast<uint8_t>(text[at]);
    size_t size = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (size == 1 || length - at < size) {
        at += 1;
        return lead;
    }
    uint32_t point = lead & (0x7F >> size);
    for (size_t next = 1; next < size; ++next) {
        uint8_t byte = static_cast<uint8_t>(text[at + next]);
        if ((byte & 0xC0) != 0x80) {
            at += 1;
            return lead;
        }
        point = point << 6 | (byte & 0x3F);
    }
    at += size;
    return point;
}

// The code point that ends just before text[end], with end moved back to its
// first byte; as takeCodePoint would read it from there.
constexpr uint32_t codePointBefore(const char* text, size_t& end) {
    size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80)
        --start;
    size_t at = start;
    uint32_t point = takeCodePoint(text, end, at);
    if (at != end) { // no whole sequence ends here: the last byte alone
        end -= 1;
        return static_cast<uint8_t>(text[end]);
    }
    end = start;
    return point;
}

// The small letter of a capital of the Latin, Greek and Cyrillic alphabets;
// any other code point as it is.
constexpr uint32_t foldCase(uint32_t point) {
    if (point >= 'A' && point <= 'Z') return point + 32;
    if (point < 0xC0) return point;
    if (point <= 0xDE) return point == 0xD7 ? point : point + 32;
    if (point < 0x100) return point;
    if (point <= 0x137) return point == 0x130 || point == 0x131 ? point : point | 1;
    if (point <= 0x148) return point == 0x138 || (point & 1) == 0 ? point : point + 1;
    if (point <= 0x177) return point == 0x149 ? point : point | 1;
    if (point == 0x178) return 0xFF;
    if (point <= 0x17E) return (point & 1) == 0 ? point : point + 1;
    if (point >= 0x391 && point <= 0x3AB) return point == 0x3A2 ? point : point + 32;
    if (point >= 0x400 && point <= 0x40F) return point + 80;
    if (point >= 0x410 && point <= 0x42F) return point + 32;
    return point;
}

// Letters and digits of the alphabets above: what a word is made of. Spaces,
// punctuation, symbols (such as U+00D7 and U+00F7) and control codes are not.
constexpr bool isWordPoint(uint32_t point) {
    if (point < 0x80)
        return (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z') ||
               (point >= '0' && point <= '9');
    if (point >= 0xC0 && point <= 0x24F) return point != 0xD7 && point != 0xF7;
    return point >= 0x370 && point <= 0x52F;
}

// A word point that is no digit.
constexpr bool isLetterPoint(uint32_t point) {
    return isWordPoint(point) && !(point >= '0' && point <= '9');
}

// Whether two pieces of UTF-8 text are the same apart from case.
// Plain ASCII, the common case, is compared byte by byte.
constexpr bool sameFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
    size_t atA = 0;
    size_t atB = 0;
    while (atA < aLength && atB < bLength) {
        uint8_t byteA = static_cast<uint8_t>(a[atA]);
        uint8_t byteB = static_cast<uint8_t>(b[atB]);
        if ((byteA | byteB) < 0x80) {
            if (foldCase(byteA) != foldCase(byteB)) return false;
            atA += 1;
            atB += 1;
        } else if (foldCase(takeCodePoint(a, aLength, atA)) !=
                   foldCase(takeCodePoint(b, bLength, atB))) {
            return false;
        }
    }
    return atA == aLength && atB == bLength;
}

constexpr size_t textLength(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}
