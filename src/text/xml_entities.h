// SPDX-License-Identifier: GPL-2.0-or-later
// The entities that keep a piece of text in an attribute value from ending the
// value or opening markup, and the letter test of escaped text.
#pragma once

#include "text/utf8_fold.h"

#include <cstddef>

// "&amp;", "&lt;", "&gt;" or "&quot;" for those four characters, else nullptr.
inline const char* attributeEntity(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// Whether escaped text (as the conversion writes it: "&amp;", "&lt;", "&gt;")
// holds a letter of its own: the letters of an entity are not the text's, so
// "&amp;" or "&lt;&gt;" holds none. Names of people, countries and genres must
// hold one.
constexpr bool escapedTextHasLetter(const char* text, size_t length) {
    for (size_t at = 0; at < length;) {
        if (text[at] == '&') {
            size_t end = at + 1;
            while (end < length && text[end] != ';' && text[end] != '&')
                ++end;
            if (end < length && text[end] == ';') {
                at = end + 1;
                continue;
            }
        }
        if (isLetterPoint(takeCodePoint(text, length, at))) return true;
    }
    return false;
}
