// SPDX-License-Identifier: GPL-2.0-or-later
// The entities that keep a piece of text in an attribute value from ending the
// value or opening markup.
#pragma once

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
