// SPDX-License-Identifier: GPL-2.0-or-later
// DVB text (EN 300 468 Annex A) to escaped UTF-8 through glibc's iconv.
#pragma once

#include <cstddef>
#include <cstdint>

// text: the field's first byte; may be rewritten in place. length: the field's
// byte count, or 0 for a text that ends at its first NUL byte.
const char* dvbTextToXml(uint8_t* text, uint32_t length);

// The same conversion, with the byte count of the result beside it, for
// writers that would otherwise measure it again.
struct XmlText {
    const char* text; // NUL-terminated; valid until the next conversion
    size_t length;
};
XmlText convertDvbText(uint8_t* text, uint32_t length);

// Whether converting a field that begins with this byte rewrites the field in
// place (the two-byte forms, whose pairs are swapped).
bool conversionRewritesField(uint8_t firstByte);

// Makes encoding the character set of texts without a selector and opens its
// converter. When it cannot be opened, reports that once and gives false.
bool openDefaultCharset(const char* encoding);

// Closes every converter kept, forgets the names that failed, and makes DVB's
// default table the character set of texts without a selector again (for tests
// and fuzzing).
void resetConverterCache();

// The number of converters opened so far (test seam: one per character-set name
// and run).
extern uint32_t converterOpenCount;
// Test seam: when false, every text goes through iconv itself, the reference
// that the table and plain-ASCII fast paths must equal.
extern bool textFastPathsEnabled;
