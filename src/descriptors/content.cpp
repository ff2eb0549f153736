// SPDX-License-Identifier: GPL-2.0-or-later
// The renderers of the content descriptor (category), the content identifier
// descriptor (crid) and the parental rating descriptor (rating).
#include "descriptors/descriptors.h"

#include "bytes/byte_view.h"
#include "descriptors/tables.h"
#include "details/event_details.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdio>
#include <cstring>

// Entries are read only while they lie wholly inside the descriptor: a content
// entry takes 2 bytes and a rating entry 4, and a shorter rest is ignored. A
// content identifier entry whose CRID runs past the descriptor's end, or that is
// cut before its crid_length, is left out: a CRID is an identifier, and a cut
// one would name something else.

namespace {

constexpr uint8_t cridInDescriptor = 0; // crid_location 0: the CRID follows
constexpr uint8_t sportsNibble = 0x4;   // content_nibble_level_1 of sports events

// The type attribute: the table's text, or "0x%2x" in the caller's buffer.
const char* cridTypeText(uint8_t cridType, char (&buffer)[32]) {
    if (const char* text = findKeyedText(cridTypeTexts, cridType)) return text;
    snprintf(buffer, sizeof buffer, "0x%2x", cridType);
    return buffer;
}

// An empty CRID is converted as an empty text, with its message.
void writeCrid(EventRender& render, uint8_t cridType, const uint8_t* crid, uint8_t length) {
    static constexpr uint8_t noText[1] = {0};
    char typeBuffer[32];
    const char* type = cridTypeText(cridType, typeBuffer);
    XmlText text = convertDvbText(render.texts, length > 0 ? crid : noText, length);
    OutputBuffer& out = render.out;
    // "\t<crid type='%s'>%s</crid>\n"
    writeLiteral(out, "\t<crid type='");
    writeText(out, type);
    writeLiteral(out, "'>");
    writeBytes(out, text.text, text.length);
    writeLiteral(out, "</crid>\n");
}

} // namespace

// One category per new non-zero key of this descriptor; repeats within it are
// dropped, the user_byte plays no part.
void writeContentCategories(EventRender& render, const uint8_t* descriptor) {
    OutputBuffer& out = render.out;
    ByteView entries = viewOf(descriptor + 2, descriptor[1]);
    SeenCategories seenCategories;
    while (entries.left >= 2) {
        uint8_t key = takeU8(entries);
        skipBytes(entries, 1); // user_byte
        if (key >> 4 == sportsNibble && render.details != nullptr)
            render.details->sportsEvent = true;
        if (key == 0 || isSeen(seenCategories, key)) continue;
        markSeen(seenCategories, key);
        const char* text = findKeyedText(categoryTexts, key);
        if (text == nullptr || text[0] == '\0') continue;
        // "\t<category>%s</category>\n"
        writeLiteral(out, "\t<category>");
        writeText(out, text);
        writeLiteral(out, "</category>\n");
    }
}

// Entries: crid_type (6 bits) and crid_location (2 bits), then for location 0
// crid_length and the CRID; any other location takes 3 bytes in all.
void writeContentIdentifiers(EventRender& render, const uint8_t* descriptor) {
    ByteView entries = viewOf(descriptor + 2, descriptor[1]);
    while (hasBytes(entries)) {
        uint8_t first = takeU8(entries);
        if ((first & 3) != cridInDescriptor) {
            skipBytes(entries, 2); // crid_ref
            continue;
        }
        uint8_t length = takeU8(entries);
        const uint8_t* crid = takeBytes(entries, length);
        if (entries.bad) return; // cut before or inside the CRID: left out
        writeCrid(render, first >> 2, crid, length);
    }
}

// One rating per entry with a rating from 0x01 to 0x0F, as the minimum age
// (rating + 3); country_code is not looked at.
void writeParentalRatings(EventRender& render, const uint8_t* descriptor) {
    OutputBuffer& out = render.out;
    ByteView entries = viewOf(descriptor + 2, descriptor[1]);
    while (entries.left >= 4) {
        skipBytes(entries, 3); // country_code
        uint8_t rating = takeU8(entries);
        if (rating < 0x01 || rating > 0x0F) continue;
        // "\t<rating system=\"dvb\">\n\t\t<value>%d</value>\n\t</rating>\n"
        writeLiteral(out, "\t<rating system=\"dvb\">\n\t\t<value>");
        writeDecimal(out, rating + 3);
        writeLiteral(out, "</value>\n\t</rating>\n");
        if (render.details != nullptr) render.details->ratingWritten = true;
    }
}
