// SPDX-License-Identifier: GPL-2.0-or-later
// The character-table selectors that may open a DVB text field (EN 300 468
// Annex A): one row per possible first byte, and the five selector operations.
#pragma once

#include <array>
#include <cstdint>

// A character-set name for iconv: up to 15 characters, NUL bytes to the end.
constexpr int charsetNameSize = 16;
using CharsetName = char[charsetNameSize];

// Every operation fills name and moves cursor past the selector bytes it
// consumes, and returns 0; or it refuses the text and returns 1. length is the
// field's byte count, selector bytes included (for a terminated text, the
// count up to its NUL byte), so no operation reads past the field. No
// operation writes the field. The argument of a row without one is the run's
// character set of texts without a selector.
using SelectorOperation = int (*)(CharsetName& name, const uint8_t*& cursor, const char* argument,
                                  uint32_t length);

// Bytes 0x20 and above: the text has no selector and is in the run's default
// character set, which the caller gives as the argument.
int selectDefaultCharset(CharsetName& name, const uint8_t*& cursor, const char* argument,
                         uint32_t length);
// A one-byte selector naming its table.
int selectNamedCharset(CharsetName& name, const uint8_t*& cursor, const char* argument,
                       uint32_t length);
// 0x11 and 0x14: big-endian two-byte text. glibc's UCS-2 converter reads the
// host's (little-endian) order, so the conversion swaps the pairs into a
// buffer of its own.
int selectSwappedUcs2(CharsetName& name, const uint8_t*& cursor, const char* argument,
                      uint32_t length);
// 0x10: an ISO/IEC 8859 part numbered by the next two bytes.
int selectIso8859Part(CharsetName& name, const uint8_t*& cursor, const char* argument,
                      uint32_t length);
// Reserved first bytes: the text is refused (and reported by its conversion).
int rejectReservedSelector(CharsetName& name, const uint8_t*& cursor, const char* argument,
                           uint32_t length);

// Copies text into name: at most 15 characters, NUL bytes to the end.
void copyCharsetName(CharsetName& name, const char* text);

struct CharsetSelector {
    SelectorOperation select;
    const char* argument; // a name, a pattern with one "%d", or nullptr
};

// The rows for the first bytes 0x00 to 0x1F; every byte above selects
// defaultCharset.
inline constexpr CharsetSelector controlSelectors[0x20] = {
    {rejectReservedSelector, nullptr},      // 0x00
    {selectNamedCharset, "ISO-8859-5"},     // 0x01
    {selectNamedCharset, "ISO-8859-6"},     // 0x02
    {selectNamedCharset, "ISO-8859-7"},     // 0x03
    {selectNamedCharset, "ISO-8859-8"},     // 0x04
    {selectNamedCharset, "ISO-8859-9"},     // 0x05
    {selectNamedCharset, "ISO-8859-10"},    // 0x06
    {selectNamedCharset, "ISO-8859-11"},    // 0x07
    {selectNamedCharset, "ISO-8859-12"},    // 0x08
    {selectNamedCharset, "ISO-8859-13"},    // 0x09
    {selectNamedCharset, "ISO-8859-14"},    // 0x0A
    {selectNamedCharset, "ISO-8859-15"},    // 0x0B
    {rejectReservedSelector, nullptr},      // 0x0C
    {rejectReservedSelector, nullptr},      // 0x0D
    {rejectReservedSelector, nullptr},      // 0x0E
    {rejectReservedSelector, nullptr},      // 0x0F
    {selectIso8859Part, "ISO-8859-%d"},     // 0x10
    {selectSwappedUcs2, "ISO-10646/UCS2"},  // 0x11
    {selectNamedCharset, "KSC_5601"},       // 0x12
    {selectNamedCharset, "GB_2312-80"},     // 0x13
    {selectSwappedUcs2, "ISO-10646/UCS2"},  // 0x14
    {selectNamedCharset, "ISO-10646/UTF8"}, // 0x15
    {rejectReservedSelector, nullptr},      // 0x16
    {rejectReservedSelector, nullptr},      // 0x17
    {rejectReservedSelector, nullptr},      // 0x18
    {rejectReservedSelector, nullptr},      // 0x19
    {rejectReservedSelector, nullptr},      // 0x1A
    {rejectReservedSelector, nullptr},      // 0x1B
    {rejectReservedSelector, nullptr},      // 0x1C
    {rejectReservedSelector, nullptr},      // 0x1D
    {rejectReservedSelector, nullptr},      // 0x1E
    {rejectReservedSelector, nullptr},      // 0x1F
};

constexpr std::array<CharsetSelector, 256> makeCharsetSelectors() {
    std::array<CharsetSelector, 256> rows{};
    for (int byte = 0; byte < 256; ++byte)
        rows[byte] =
            byte < 0x20 ? controlSelectors[byte] : CharsetSelector{selectDefaultCharset, nullptr};
    return rows;
}

// Indexed by the text's first byte.
inline constexpr std::array<CharsetSelector, 256> charsetSelectors = makeCharsetSelectors();
static_assert(charsetSelectors.size() == 256);

// The selector that opens a text of length bytes, as the conversion steps over
// it: false for a reserved first byte and for a 0x10 form without its two
// bytes, which the conversion refuses; else true, with bytes 0 for a text in
// the default table (a first byte of 0x20 and above), 3 for the 0x10 form and 1
// for the other selectors.
inline bool textSelector(const uint8_t* text, uint32_t length, uint32_t& bytes) {
    bytes = 0;
    if (length == 0 || text[0] >= 0x20) return true;
    SelectorOperation select = charsetSelectors[text[0]].select;
    if (select == rejectReservedSelector) return false;
    bytes = select == selectIso8859Part ? 3 : 1;
    return length >= bytes;
}

// Whether the selector byte names a two-byte form (0x11, 0x14), whose texts
// open with a byte below 0x20 for every character up to U+1FFF.
inline bool selectsTwoByteForm(uint8_t selector) {
    return charsetSelectors[selector].select == selectSwappedUcs2;
}
