// SPDX-License-Identifier: GPL-2.0-or-later
// The event text renderers: the short event descriptor (title, sub-title) and the
// extended event descriptors (one desc element per sequence), with the state of
// the desc sequence of the event in hand.
#include "descriptors/descriptors.h"

#include "bytes/byte_view.h"
#include "descriptors/language.h"
#include "text/charset_selectors.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstring>

// Lengths that reach past the descriptor's end. The renderers never read a byte
// beyond the descriptor; what they keep of a field that overruns:
// - a text (event name, short event text, extended event text) is cut at the
//   descriptor's end, an item text at the end of the item area: its first
//   bytes are still right; one of which no byte arrived is empty;
// - the fields after a cut text are absent (no text_length, no sub-title);
// - an item whose description runs past the item area, or that leaves no
//   room for its item_length, is left out: it has no value to pair with;
// - a length_of_items past the end makes the item area end at the
//   descriptor's end, and then the descriptor has no text_length;
// - a descriptor too short for its fixed fields (language code and the
//   lengths in front of the texts) writes nothing.

namespace {

// The next length bytes of the view, or as many as remain.
ByteView takeCut(ByteView& view, size_t length) {
    return takeView(view, length < view.left ? length : view.left);
}

// The conversion reads exactly the field's bytes. An empty field is an empty
// text, with the message of an empty conversion.
XmlText convertField(EventRender& render, const ByteView& field) {
    static constexpr uint8_t noText[1] = {0};
    const uint8_t* bytes = field.left > 0 ? field.data : noText;
    return convertDvbText(render.texts, bytes, static_cast<uint32_t>(field.left));
}

// A field whose length is not 0 but of which no byte lies inside the
// descriptor gives empty text, without the message of an empty conversion.
XmlText convertCutField(EventRender& render, uint8_t length, const ByteView& field) {
    if (length != 0 && field.left == 0) return {"", 0};
    return convertField(render, field);
}

void writeConverted(EventRender& render, const XmlText& converted) {
    writeBytes(render.out, converted.text, converted.length);
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A converted title or sub-title without the white space at its ends; inside
// it stays. The result may stop before the text's NUL byte.
struct TrimmedText {
    const char* text;
    size_t length;
};

TrimmedText trimmed(const XmlText& converted) {
    const char* start = converted.text;
    const char* end = converted.text + converted.length;
    while (start < end && isWhiteSpace(*start))
        ++start;
    while (end > start && isWhiteSpace(end[-1]))
        --end;
    return {start, static_cast<size_t>(end - start)};
}

// ---- short_event_descriptor (0x4D) ----

struct ShortEvent {
    const uint8_t* language; // ISO_639_language_code, 3 bytes
    uint8_t nameLength;      // event_name_length as broadcast
    ByteView name;           // event_name_char, cut at the descriptor's end
    ByteView text;           // text_char, cut at the descriptor's end
};

bool readShortEvent(const uint8_t* descriptor, ShortEvent& event) {
    ByteView body = viewOf(descriptor + 2, descriptor[1]);
    event.language = takeBytes(body, 3);
    event.nameLength = takeU8(body);
    if (body.bad) return false;
    event.name = takeCut(body, event.nameLength);
    event.text = takeCut(body, takeU8(body)); // after a cut name: no text
    return true;
}

void writeTitle(EventRender& render, const ShortEvent& event) {
    if (event.nameLength == 0) return;
    TrimmedText name = trimmed(convertCutField(render, event.nameLength, event.name));
    // "\t<title lang=\"%s\">%s</title>\n"
    writeLiteral(render.out, "\t<title lang=\"");
    LanguageText own;
    writeText(render.out, languageCode(event.language, own));
    writeLiteral(render.out, "\">");
    writeBytes(render.out, name.text, name.length);
    writeLiteral(render.out, "</title>\n");
}

void writeSubTitle(EventRender& render, const ShortEvent& event) {
    if (event.text.left == 0 || event.text.data[0] == 0x00) return;
    TrimmedText text = trimmed(convertField(render, event.text));
    if (text.length == 0) return;
    // "\t<sub-title lang=\"%s\">%s</sub-title>\n"
    writeLiteral(render.out, "\t<sub-title lang=\"");
    LanguageText own;
    writeText(render.out, languageCode(event.language, own));
    writeLiteral(render.out, "\">");
    writeBytes(render.out, text.text, text.length);
    writeLiteral(render.out, "</sub-title>\n");
}

// ---- extended_event_descriptor (0x4E) ----

struct ExtendedEvent {
    uint8_t number;          // descriptor_number
    uint8_t last;            // last_descriptor_number
    const uint8_t* language; // ISO_639_language_code, 3 bytes
    uint8_t itemsLength;     // length_of_items as broadcast
    uint8_t textLength;      // text_length as broadcast, 0 when absent
    ByteView items;          // the item area, cut at the descriptor's end
    ByteView text;           // text_char, cut at the descriptor's end
};

bool readExtendedEvent(const uint8_t* descriptor, ExtendedEvent& event) {
    ByteView body = viewOf(descriptor + 2, descriptor[1]);
    uint8_t numbers = takeU8(body);
    event.number = numbers >> 4;
    event.last = numbers & 0x0F;
    event.language = takeBytes(body, 3);
    event.itemsLength = takeU8(body);
    if (body.bad) return false;
    event.items = takeCut(body, event.itemsLength);
    event.textLength = takeU8(body); // 0 after a cut item area
    event.text = takeCut(body, event.textLength);
    return true;
}

// Numbered 0 of 0, no items and no text: such a descriptor writes nothing.
bool isEmptyDescription(const ExtendedEvent& event) {
    return event.number == 0 && event.last == 0 && event.itemsLength == 0 && event.textLength == 0;
}

bool hasDescriptionContent(const ExtendedEvent& event) {
    return event.itemsLength != 0 || event.textLength != 0;
}

// Each item: "%s: " with its description, "%s; " with its text.
void writeItems(EventRender& render, ByteView items) {
    while (hasBytes(items)) {
        uint8_t descriptionLength = takeU8(items);
        if (descriptionLength >= items.left) return; // no room for item_length: left out
        ByteView description = takeView(items, descriptionLength);
        uint8_t textLength = takeU8(items);
        ByteView text = takeCut(items, textLength);
        writeConverted(render, convertField(render, description));
        writeLiteral(render.out, ": ");
        writeConverted(render, convertCutField(render, textLength, text));
        writeLiteral(render.out, "; ");
    }
}

// The desc element of the event in hand (render.descriptionOpen): open between
// its opening and its closing tag. Reset at the start of pass 2 and closed at
// its end.
void openDescription(EventRender& render, const uint8_t* language) {
    // "\t<desc lang=\"%s\">"
    writeLiteral(render.out, "\t<desc lang=\"");
    LanguageText own;
    writeText(render.out, languageCode(language, own));
    writeLiteral(render.out, "\">");
    render.descriptionOpen = true;
}

void closeDescription(EventRender& render) {
    writeLiteral(render.out, "</desc>\n");
    render.descriptionOpen = false;
}

// ---- texts continued across the descriptors of a sequence ----
//
// Some broadcasters write the selector only in the first descriptor of a
// sequence, and some cut a character of more than one byte at a descriptor's
// end. A continuation (descriptor_number above 0) in the language of the
// sequence's descriptor 0 is therefore read in that descriptor's table when it
// opens without a selector of its own, and the head of a character cut at the
// end of one text is carried over to the start of the next descriptor's text,
// when that one is read in the same table. The cut head is copied into the
// render's record and the joined text into the converters' (joinText); nothing
// is read outside a descriptor.

void beginContinuedText(ContinuedText& text, const ExtendedEvent& event) {
    text.started = true;
    memcpy(text.language, event.language, sizeof text.language);
    uint32_t bytes = 0;
    bool known = hasBytes(event.text) &&
                 textSelector(event.text.data, static_cast<uint32_t>(event.text.left), bytes);
    text.selectorLength = static_cast<uint8_t>(known ? bytes : 0);
    if (text.selectorLength != 0) memcpy(text.selector, event.text.data, text.selectorLength);
    text.number = 0;
    text.cutLength = 0;
}

bool inSequence(const ContinuedText& text, const ExtendedEvent& event) {
    return text.started && memcmp(text.language, event.language, sizeof text.language) == 0;
}

// A continuation's first byte is its own selector when it is below 0x20. In a
// sequence of a two-byte form, whose characters up to U+1FFF open with such a
// byte, only a two-byte form's selector counts as one.
bool opensWithOwnSelector(const ContinuedText& text, uint8_t first) {
    if (text.selectorLength == 1 && selectsTwoByteForm(text.selector[0]))
        return selectsTwoByteForm(first);
    return first < 0x20;
}

// The bytes a text of the sequence is converted from: its table's selector, the
// head carried over from the text before, and its own characters.
struct JoinedText {
    const uint8_t* bytes;
    uint32_t length;
    const uint8_t* selector; // the selector it is read under, its first bytes
    uint32_t selectorLength;
};

// False for a text whose selector the conversion refuses: it is read as it is.
bool joinSequenceText(ConverterCache& texts, ContinuedText& text, const ExtendedEvent& event,
                      uint8_t carried, JoinedText& joined) {
    const uint8_t* field = event.text.data;
    uint32_t fieldLength = static_cast<uint32_t>(event.text.left);
    uint32_t own = 0;
    bool inherits = event.number > 0 && !opensWithOwnSelector(text, field[0]);
    if (inherits && text.selectorLength == 0) inherits = false; // the default table: as it is
    if (!inherits && !textSelector(field, fieldLength, own)) return false;
    joined.selector = inherits ? text.selector : field;
    joined.selectorLength = inherits ? text.selectorLength : own;
    if (carried != 0 && (joined.selectorLength != text.cutSelectorLength ||
                         memcmp(joined.selector, text.cutSelector, joined.selectorLength) != 0))
        carried = 0; // read in another table: the head has nothing to complete
    if (!inherits && carried == 0) {
        joined.bytes = field;
        joined.length = fieldLength;
        return true;
    }
    const TextPiece pieces[3] = {{joined.selector, joined.selectorLength},
                                 {text.cut, carried},
                                 {field + own, fieldLength - own}};
    joined.bytes = joinText(texts, pieces, joined.length);
    joined.selector = joined.bytes;
    return true;
}

// Keeps the head of a character cut at the text's end for the next descriptor,
// and shortens the text by it.
void carryCutCharacter(EventRender& render, JoinedText& joined) {
    ContinuedText& text = render.continued;
    uint32_t cut = cutCharacterLength(render.texts, joined.bytes, joined.length);
    if (cut == 0 || cut > cutRoom || cut > joined.length - joined.selectorLength) return;
    memcpy(text.cutSelector, joined.selector, joined.selectorLength);
    text.cutSelectorLength = static_cast<uint8_t>(joined.selectorLength);
    memcpy(text.cut, joined.bytes + joined.length - cut, cut);
    text.cutLength = static_cast<uint8_t>(cut);
    joined.length -= cut;
}

// The text_char of an extended event descriptor: "%s".
void writeDescriptionText(EventRender& render, const ExtendedEvent& event) {
    ContinuedText& text = render.continued;
    if (event.number == 0) beginContinuedText(text, event);
    if (!inSequence(text, event) || !hasBytes(event.text)) {
        if (event.textLength != 0)
            writeConverted(render, convertCutField(render, event.textLength, event.text));
        if (inSequence(text, event)) {
            text.cutLength = 0; // a head that no text of this descriptor completes
            text.number = event.number;
        }
        return;
    }
    uint8_t carried = event.number == text.number + 1 ? text.cutLength : 0;
    text.cutLength = 0;
    text.number = event.number;
    JoinedText joined;
    if (!joinSequenceText(render.texts, text, event, carried, joined)) {
        writeConverted(render, convertField(render, event.text));
        return;
    }
    if (event.number < event.last) carryCutCharacter(render, joined);
    if (joined.length != 0)
        writeConverted(render, convertDvbText(render.texts, joined.bytes, joined.length));
}

} // namespace

void parseEventDescription(EventRender& render, const uint8_t* descriptor, int mode) {
    ShortEvent event;
    if (!readShortEvent(descriptor, event)) return;
    if (mode == 0) writeTitle(render, event);
    if (mode == 1) writeSubTitle(render, event);
}

// A well-formed sequence 0..n opens the element at descriptor 0, in its
// language, and closes it after descriptor n. To keep the document well-formed
// on broken sequences: a descriptor 0 first closes an element still open; a
// later descriptor with something to write and no element open opens one in its
// own language (one with nothing to write then writes nothing); and whatever is
// still open when the pass ends is closed by endDescriptionSequence.
void parseLongEventDescription(EventRender& render, const uint8_t* descriptor) {
    ExtendedEvent event;
    if (!readExtendedEvent(descriptor, event) || isEmptyDescription(event)) return;
    if (event.number == 0) {
        if (render.descriptionOpen) closeDescription(render);
        openDescription(render, event.language);
    } else if (!render.descriptionOpen) {
        if (!hasDescriptionContent(event)) return;
        openDescription(render, event.language);
    }
    writeItems(render, event.items);
    writeDescriptionText(render, event);
    if (event.number == event.last) closeDescription(render);
}

void beginDescriptionSequence(EventRender& render) {
    render.descriptionOpen = false;
}

void endDescriptionSequence(EventRender& render) {
    if (render.descriptionOpen) closeDescription(render);
}
