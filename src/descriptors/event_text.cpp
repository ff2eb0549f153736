// SPDX-License-Identifier: GPL-2.0-or-later
// The event text renderers: the short event descriptor (title, sub-title) and the
// extended event descriptors (one desc element per sequence), with the state of
// the desc sequence of the event in hand.
#include "descriptors/descriptors.h"

#include "bytes/byte_view.h"
#include "descriptors/language.h"
#include "details/event_details.h"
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
// text, with the message of an empty conversion. language: the descriptor's
// ISO_639_language_code, which a text without a table byte is judged in.
XmlText convertField(EventRender& render, const ByteView& field, const uint8_t* language) {
    static constexpr uint8_t noText[1] = {0};
    const uint8_t* bytes = field.left > 0 ? field.data : noText;
    return convertEventText(render.texts, bytes, static_cast<uint32_t>(field.left), language);
}

// A field whose length is not 0 but of which no byte lies inside the
// descriptor gives empty text, without the message of an empty conversion.
XmlText convertCutField(EventRender& render, uint8_t length, const ByteView& field,
                        const uint8_t* language) {
    if (length != 0 && field.left == 0) return {"", 0};
    return convertField(render, field, language);
}

bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// ---- the text of a desc element, without white space at its ends ----

// Writes a piece of the open desc element; white space before its first other
// character is left out. That at its end is taken back when it closes.
void writeInDescription(EventRender& render, const char* text, size_t length) {
    if (!render.descriptionWritten) {
        while (length > 0 && isWhiteSpace(*text)) {
            ++text;
            --length;
        }
        if (length == 0) return;
        render.descriptionWritten = true;
    }
    writeBytes(render.out, text, length);
}

// Takes back the white space at the end of the element's text, as far as it
// is still in the output buffer: back to where the text began, or, after the
// buffer went out while the element was written, to the buffer's start.
void trimDescriptionEnd(EventRender& render) {
    OutputBuffer& out = render.out;
    char* limit = render.descriptionStart;
    if (limit == nullptr || limit > out.next || limit < out.start) limit = out.start;
    while (out.next > limit && isWhiteSpace(out.next[-1]))
        --out.next;
}

void writeConverted(EventRender& render, const XmlText& converted) {
    writeInDescription(render, converted.text, converted.length);
}

template <size_t N> void writeLiteralInDescription(EventRender& render, const char (&text)[N]) {
    writeInDescription(render, text, N - 1);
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
    uint8_t textLength;      // text_length as broadcast, 0 when absent
    ByteView text;           // text_char, cut at the descriptor's end
};

bool readShortEvent(const uint8_t* descriptor, ShortEvent& event) {
    ByteView body = viewOf(descriptor + 2, descriptor[1]);
    event.language = takeBytes(body, 3);
    event.nameLength = takeU8(body);
    if (body.bad) return false;
    event.name = takeCut(body, event.nameLength);
    event.textLength = takeU8(body); // after a cut name: no text
    event.text = takeCut(body, event.textLength);
    return true;
}

// A text cut at the descriptor's end is not looked at for an episode number:
// its last number may be cut too. The text looked at is the one written,
// without the white space at its ends.
void writeTitleElement(EventRender& render, const ShortEvent& event) {
    if (event.nameLength == 0) return;
    TrimmedText name =
        trimmed(convertCutField(render, event.nameLength, event.name, event.language));
    // An empty title is none: XMLTV's tools drop it as a bad title.
    if (name.length == 0) return;
    LanguageText own;
    const char* language = languageCode(event.language, own);
    // "\t<title lang=\"%s\">%s</title>\n"
    writeLiteral(render.out, "\t<title lang=\"");
    writeText(render.out, language);
    writeLiteral(render.out, "\">");
    writeBytes(render.out, name.text, name.length);
    writeLiteral(render.out, "</title>\n");
    if (render.details != nullptr && event.name.left == event.nameLength)
        gatherEpisodeText(*render.details, fromTitle, language, name.text, name.length);
}

// The short text is kept for the free-text details; where it goes as the
// first desc, the description pass writes it.
void writeSubTitleElement(EventRender& render, const ShortEvent& event) {
    if (event.text.left == 0 || event.text.data[0] == 0x00) return;
    TrimmedText text = trimmed(convertField(render, event.text, event.language));
    if (text.length == 0) return;
    LanguageText own;
    const char* language = languageCode(event.language, own);
    EventDetails* details = render.details;
    if (details != nullptr && details->shortTextLength == 0) {
        keepShortText(*details, language, text.text, text.length);
        details->shortTextAsDesc = details->shortTextLength != 0 &&
                                   shortTextIsDescription(render.shortText, text.text, text.length);
    }
    if (details == nullptr || !details->shortTextAsDesc) {
        // "\t<sub-title lang=\"%s\">%s</sub-title>\n"
        writeLiteral(render.out, "\t<sub-title lang=\"");
        writeText(render.out, language);
        writeLiteral(render.out, "\">");
        writeBytes(render.out, text.text, text.length);
        writeLiteral(render.out, "</sub-title>\n");
    }
    if (details != nullptr && event.text.left == event.textLength)
        gatherEpisodeText(*details, fromSubTitle, language, text.text, text.length);
}

// "\t<desc lang=\"%s\">%s</desc>\n" with the short text kept.
void writeShortTextDescription(EventRender& render) {
    const EventDetails* details = render.details;
    if (details == nullptr || !details->shortTextAsDesc) return;
    writeLiteral(render.out, "\t<desc lang=\"");
    writeText(render.out, details->shortLanguage);
    writeLiteral(render.out, "\">");
    writeBytes(render.out, details->shortText, details->shortTextLength);
    writeLiteral(render.out, "</desc>\n");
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

// Each item: "%s: " with its description, "%s; " with its text. An item whose
// description names something of the item table is gathered for the later
// passes, unless its text is cut at the item area's end. language: the text of
// languageCode for the descriptor's code.
void writeItems(EventRender& render, ByteView items, const char* language,
                const uint8_t* languageBytes) {
    EventDetails* details = render.details;
    uint32_t names = details != nullptr && hasBytes(items) ? itemNamesOf(language) : noItemNames;
    while (hasBytes(items)) {
        uint8_t descriptionLength = takeU8(items);
        if (descriptionLength >= items.left) return; // no room for item_length: left out
        ByteView description = takeView(items, descriptionLength);
        uint8_t textLength = takeU8(items);
        ByteView text = takeCut(items, textLength);
        XmlText label = convertField(render, description, languageBytes);
        writeConverted(render, label);
        ItemKind kind = itemKindOf(names, label);
        writeLiteralInDescription(render, ": ");
        XmlText value = convertCutField(render, textLength, text, languageBytes);
        writeConverted(render, value);
        writeLiteralInDescription(render, "; ");
        if (kind != ItemKind::none && text.left == textLength)
            gatherItem(*details, kind, language, value);
    }
}

// The desc element of the event in hand (render.descriptionOpen): open between
// its opening and its closing tag. Reset at the start of the desc pass and closed
// at its end. language: the text of languageCode for the descriptor's code.
void openDescription(EventRender& render, const char* language) {
    // "\t<desc lang=\"%s\">"
    writeLiteral(render.out, "\t<desc lang=\"");
    writeText(render.out, language);
    writeLiteral(render.out, "\">");
    render.descriptionOpen = true;
    render.descriptionWritten = false;
    render.descriptionStart = render.out.next;
    if (render.details != nullptr) openDescriptionText(*render.details, language);
}

void closeDescription(EventRender& render) {
    if (render.descriptionWritten) trimDescriptionEnd(render);
    writeLiteral(render.out, "</desc>\n");
    render.descriptionOpen = false;
    if (render.details != nullptr) closeDescriptionText(*render.details);
}

// A piece of the desc element's text as written, kept for the episode numbers
// of the later pass; cut: the descriptor ends inside the text's length.
void writeDescriptionPiece(EventRender& render, const XmlText& converted, bool cut) {
    writeConverted(render, converted);
    if (render.details != nullptr) gatherDescriptionText(*render.details, converted, cut);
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

// The text_char of an extended event descriptor: "%s". What is written, the
// characters joined across descriptors whole, is what the episode numbers are
// looked for in.
void writeDescriptionText(EventRender& render, const ExtendedEvent& event) {
    ContinuedText& text = render.continued;
    bool cut = event.text.left != event.textLength;
    if (event.number == 0) beginContinuedText(text, event);
    if (!inSequence(text, event) || !hasBytes(event.text)) {
        if (event.textLength != 0)
            writeDescriptionPiece(
                render, convertCutField(render, event.textLength, event.text, event.language), cut);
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
        writeDescriptionPiece(render, convertField(render, event.text, event.language), cut);
        return;
    }
    if (event.number < event.last) carryCutCharacter(render, joined);
    if (joined.length != 0)
        writeDescriptionPiece(
            render, convertEventText(render.texts, joined.bytes, joined.length, event.language),
            cut);
}

} // namespace

// As the title pass walks the loop: a descriptor that runs past it ends the walk.
bool hasReadableTitle(ConverterCache& texts, const uint8_t* loop, int32_t length) {
    ByteView descriptors = viewOf(loop, length < 0 ? 0 : static_cast<size_t>(length));
    while (descriptors.left >= 2) {
        const uint8_t* descriptor = descriptors.data;
        size_t size = descriptor[1];
        if (size > descriptors.left - 2) return false;
        skipBytes(descriptors, 2 + size);
        ShortEvent event;
        if (descriptor[0] != 0x4D || !readShortEvent(descriptor, event) || event.name.left == 0)
            continue;
        if (hasCharacterAfterConversion(texts, event.name.data,
                                        static_cast<uint32_t>(event.name.left)))
            return true;
    }
    return false;
}

void writeShortEvent(EventRender& render, const uint8_t* descriptor, ShortEventElement element) {
    ShortEvent event;
    if (!readShortEvent(descriptor, event)) return;
    if (element == ShortEventElement::title) writeTitleElement(render, event);
    if (element == ShortEventElement::subTitle) writeSubTitleElement(render, event);
}

// A well-formed sequence 0..n opens the element at descriptor 0, in its
// language, and closes it after descriptor n. To keep the document well-formed
// on broken sequences: a descriptor 0 first closes an element still open; a
// later descriptor with something to write and no element open opens one in its
// own language (one with nothing to write then writes nothing); and whatever is
// still open when the pass ends is closed by endDescriptionSequence.
void writeExtendedEvent(EventRender& render, const uint8_t* descriptor) {
    ExtendedEvent event;
    if (!readExtendedEvent(descriptor, event) || isEmptyDescription(event)) return;
    if (!render.descriptionOpen && event.number != 0 && !hasDescriptionContent(event)) return;
    // The language's text is needed to open the element and to look up items.
    bool opens = event.number == 0 || !render.descriptionOpen;
    bool itemsLookedUp = render.details != nullptr && event.itemsLength != 0;
    LanguageText own;
    const char* language = opens || itemsLookedUp ? languageCode(event.language, own) : "";
    if (opens) {
        if (render.descriptionOpen) closeDescription(render);
        openDescription(render, language);
    }
    writeItems(render, event.items, language, event.language);
    writeDescriptionText(render, event);
    if (event.number == event.last) closeDescription(render);
}

void beginDescriptionSequence(EventRender& render) {
    render.descriptionOpen = false;
    writeShortTextDescription(render);
}

void endDescriptionSequence(EventRender& render) {
    if (render.descriptionOpen) closeDescription(render);
}
