// SPDX-License-Identifier: GPL-2.0-or-later
// The five selector operations of DVB text: each names the character set of a
// text from its first bytes and steps over those bytes.
#include "text/charset_selectors.h"

#include <cstring>

// As strncpy into 15 bytes with a NUL after them: the name, zero-padded. Names
// are short, so a byte loop beats the library calls.
void copyCharsetName(CharsetName& name, const char* text) {
    CharsetName padded = {};
    for (int i = 0; i < charsetNameSize - 1 && text[i] != 0; ++i)
        padded[i] = text[i];
    memcpy(name, padded, charsetNameSize);
}

int selectDefaultCharset(CharsetName& name, const uint8_t*&, const char* argument, uint32_t) {
    copyCharsetName(name, argument);
    return 0;
}

int selectNamedCharset(CharsetName& name, const uint8_t*& cursor, const char* argument, uint32_t) {
    copyCharsetName(name, argument);
    cursor += 1;
    return 0;
}

int selectSwappedUcs2(CharsetName& name, const uint8_t*& cursor, const char* argument, uint32_t) {
    copyCharsetName(name, argument);
    cursor += 1;
    return 0;
}

namespace {

// As snprintf of the pattern, whose one conversion is "%d", with the part
// number (0 to 65535), into the 15 characters of name: the name, zero-padded.
void writePartName(CharsetName& name, const char* pattern, int part) {
    char digits[5];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + part % 10);
        part /= 10;
    } while (part > 0);
    CharsetName written = {};
    int at = 0;
    for (const char* from = pattern; *from != 0 && at < charsetNameSize - 1; ++from) {
        if (from[0] == '%' && from[1] == 'd') {
            while (count > 0 && at < charsetNameSize - 1)
                written[at++] = digits[--count];
            ++from;
        } else {
            written[at++] = *from;
        }
    }
    memcpy(name, written, charsetNameSize);
}

} // namespace

int selectIso8859Part(CharsetName& name, const uint8_t*& cursor, const char* argument,
                      uint32_t length) {
    // A field too short for the three-byte form holds no text: refused quietly.
    if (length < 3) return 1;
    int part = cursor[1] << 8 | cursor[2];
    writePartName(name, argument, part);
    cursor += 3;
    return 0;
}

// The conversion reports the selector (convertDvbText).
int rejectReservedSelector(CharsetName&, const uint8_t*&, const char*, uint32_t) {
    return 1;
}
