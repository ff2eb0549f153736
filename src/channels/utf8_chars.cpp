// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 decoding of one character and XML's set of allowed characters.
#include "channels/utf8_chars.h"

// Decodes one UTF-8 character by taking its length from the lead byte and six bits from each
// continuation byte, then checks the value's range; point is set only on success.
size_t utf8CharBytes(const unsigned char* text, uint32_t& point) {
    unsigned char lead = text[0];
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values past
    // U+10FFFF.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0) return 0;
    // For length 3 the mask is 0x0F, so E2 82 AC gives 0x2, 0x82, then 0x20AC.
    uint32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (text[i] & 0x3F);
    }
    static constexpr uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 passes the byte checks but yields 0, below 0x800, so it is refused here.
    if (value < least[length] || value > 0x10FFFF) return 0;
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    point = value;
    return length;
}

// Checks surrogates and the upper limit itself, so point need not come from utf8CharBytes.
bool xmlAllowsChar(uint32_t point) {
    if (point < 0x20) return point == '\t' || point == '\n' || point == '\r';
    if (point >= 0xD800 && point <= 0xDFFF) return false;
    return point != 0xFFFE && point != 0xFFFF && point <= 0x10FFFF;
}
