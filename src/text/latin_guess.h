// SPDX-License-Identifier: GPL-2.0-or-later
// The table of a text sent without a table byte, told from the text itself:
// ISO 6937 as DVB says, or ISO 8859-15 (ISO 8859-9 for Turkish) where the
// broadcaster sends Latin-1 and the ISO 6937 reading is wrong for the language.
#pragma once

#include "text/table_converter.h"

#include <cstddef>
#include <cstdint>

enum class LatinReading : uint8_t { asSent, iso8859_15, iso8859_9 };

// How the bytes of a text without a table byte (after no selector) read best
// in the language of the ISO_639_language_code at language (3 bytes):
// asSent unless the ISO 6937 reading, by iso6937, stops at a byte it cannot
// read or puts beside a letter a character of one byte that the language
// does not use (an accented letter of two bytes is ISO 6937's own form, and
// stands in any language's names), while the ISO 8859-15 (or -9) reading
// gives only the language's letters. A language without letters in the
// table, and a text of printable ASCII, is read as sent.
// The text of printable ASCII, the common case, is told at once.
LatinReading judgeUndeclaredText(const ConversionTable& iso6937, const uint8_t* text, size_t size,
                                 const uint8_t* language);

// The name of the character set of a reading other than asSent.
const char* latinReadingName(LatinReading reading);
