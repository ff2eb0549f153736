// SPDX-License-Identifier: GPL-2.0-or-later
// ISO 639-2 language codes to the two-letter codes of XMLTV.
#pragma once

#include <cstdint>

// A code that the table lacks, as broadcast and fit for an attribute: three
// bytes, each at most an entity of six bytes, and the NUL byte.
struct LanguageText {
    char text[3 * 6 + 1];
};

// The two-letter code for the three bytes at code, or the code itself written
// into own (valid while own is).
const char* languageCode(const uint8_t* code, LanguageText& own);
