// SPDX-License-Identifier: GPL-2.0-or-later
// DVB text (EN 300 468 Annex A) to escaped UTF-8 through glibc's iconv, with
// the converters, the failed names and the result buffers of the run in one
// record.
#pragma once

#include "text/charset_selectors.h"
#include "text/table_converter.h"

#include <cstddef>
#include <cstdint>
#include <iconv.h>

// The room of each step of a conversion. The escape pass writes some pieces
// whole and moves on by their length, so its room has a few bytes to spare.
constexpr size_t textRoom = 6144;
constexpr size_t pieceBytes = 6;

// What the escape pass writes for one byte of a kept character set, when that
// needs no second byte and no message: its character's UTF-8 bytes or entity.
struct ByteWrite {
    char bytes[pieceBytes];
    uint8_t size;
    bool direct; // false: the byte needs the table's pairs, stops the text, or is reported
};

// How a character of the set can be cut at a text's end: not at all, as UTF-8,
// as a lead byte from 0x80 up and its second byte (the two-byte tables), or as
// a table's byte that needs a second one (ISO 6937's accents).
enum class CutForm : uint8_t { None, Utf8, LeadBytePairs, TablePairs };

// A converter kept for the run, with what it was found to be when opened.
struct KeptConverter {
    CharsetName name; // NUL bytes to the end
    iconv_t converter;
    // The name is glibc's ISO 6937, which lacks the euro sign that DVB's
    // default table adds at 0xA4.
    bool euroAtA4;
    // The converter is stateless and turns printable ASCII into itself, so a
    // text made only of printable ASCII needs no conversion.
    bool asciiIdentity;
    // The converter's answers as a table, for the character sets that allow
    // one: tableStorage, or nullptr.
    const ConversionTable* table;
    ConversionTable tableStorage;
    // For a set with asciiIdentity: what the escape pass writes for each byte.
    ByteWrite writes[256];
    CutForm cutForm;
};

// Every name the program can ask for is a name of the selector table, the
// encoding setting, or "ISO-8859-" with a part number below 65536, and glibc
// opens about twenty of them, so the slots never run out. Should they, the
// oldest converter is closed to make room.
constexpr int keptConverterSlots = 32;
// The names that could not be opened, each reported once and not tried again:
// the ISO/IEC 8859 part numbers one bit each, and the other names in a list
// with room for every name of the selector table and the encoding setting.
constexpr uint32_t iso8859PartNumbers = 65536;
constexpr int failedNameSlots = 32;
// A stream may name thousands of sets that cannot be opened: the first this many
// are reported each on a line of their own, the rest counted in one line at the end.
constexpr int reportedFailureLines = 16;

// A text put together from a selector, the head of a character cut at the end
// of the text before, and a field's bytes (at most 255).
constexpr size_t joinedRoom = 3 + 3 + 255;

// The run's converters and the buffers of its conversions. A fresh record has
// DVB's default table as the character set of texts without a selector and
// no converter open; closeConverters closes what it opened.
struct ConverterCache {
    KeptConverter kept[keptConverterSlots];
    int keptCount = 0;
    int nextEvicted = 0;
    // The converter met last: the next text most often asks for it again.
    const KeptConverter* active = nullptr;
    uint64_t failedParts[iso8859PartNumbers / 64] = {};
    CharsetName failedNames[failedNameSlots];
    int failedNameCount = 0;
    // The names that could not be opened, reported on lines of their own and not.
    int reportedFailures = 0;
    int unreportedFailures = 0;
    // The character set of texts without a selector: NUL bytes to the end.
    CharsetName defaultCharset = "ISO6937";
    // The converters opened so far (one per character-set name and run).
    uint32_t openCount = 0;
    // When false, every text goes through iconv itself: the reference that the
    // table and plain-ASCII fast paths must equal.
    bool fastPaths = true;
    // The grabber's --quiet: no message on a text or a character set.
    bool quiet = false;
    // A text is converted only to be looked at: its notes come when it is
    // converted to be written.
    bool lookingOnly = false;
    // The two-byte forms with their pairs in the host's order, for glibc's
    // UCS-2 converter: the converter's wide room takes at most this many bytes.
    uint8_t swapped[2 * textRoom];
    // The converter writes characters in the host's UCS-4 (glibc's wchar_t),
    // which are then encoded to UTF-8 into converted: one conversion step
    // instead of glibc's two. It has room for as many characters as converted
    // has bytes, so converted is always the room that fills first, as with a
    // converter to UTF-8.
    char32_t wide[textRoom];
    char converted[textRoom];
    // A text joined from pieces by joinText, read by the conversion after it.
    uint8_t joined[joinedRoom];
    // Texts without a table byte may be read as ISO 8859-15 (or -9) when their
    // reading in the default table, ISO 6937, is wrong for their language
    // (convertEventText); off when the user names the table. The texts so read.
    bool guessLatinTexts = true;
    // The text last converted held a byte from 0xA0 up that stands for a
    // character alone, or stopped at a byte it could not read (or was not
    // escaped by the direct pass, which tells): only such a text is judged.
    bool loneHighByte = false;
    uint32_t readAsIso8859_15 = 0;
    uint32_t readAsIso8859_9 = 0;
    // The result: the escaped text and its byte count before its NUL byte.
    char escaped[textRoom + pieceBytes];
    size_t escapedLength = 0;
};

// A converted text, with its byte count beside it for writers that would
// otherwise measure it again.
struct XmlText {
    const char* text; // NUL-terminated; valid until the next conversion through the same cache
    size_t length;
};

// text: the field's first byte, read and never written. length: the field's
// byte count, or 0 for a text that ends at its first NUL byte.
XmlText convertDvbText(ConverterCache& cache, const uint8_t* text, uint32_t length);
const char* dvbTextToXml(ConverterCache& cache, const uint8_t* text, uint32_t length);

// As convertDvbText, for a text of an event in the language of the
// ISO_639_language_code at language (3 bytes; nullptr for none). A text
// without a table byte is read in the default table, unless that table is ISO
// 6937, guessing is on, and the ISO 6937 reading is wrong for the language
// while the ISO 8859-15 reading (ISO 8859-9 for Turkish) gives only its
// letters (judgeUndeclaredText): then it is read in that one.
XmlText convertEventText(ConverterCache& cache, const uint8_t* text, uint32_t length,
                         const uint8_t* language);

// Some bytes of a text, read and never written.
struct TextPiece {
    const uint8_t* bytes;
    uint32_t length;
};

// Copies the pieces one after the other into the cache's joined buffer and
// gives it, with their byte count; what would not fit is left out. Valid until
// the next join.
const uint8_t* joinText(ConverterCache& cache, const TextPiece (&pieces)[3], uint32_t& length);

// The bytes at the end of a text (its selector included) that open a character
// the text does not complete, which the next text of a sequence may complete:
// the head of a UTF-8 sequence, the first byte of a two-byte form's pair or of
// a two-byte table's character, or a byte of a table that needs a second one
// (ISO 6937's accents). 0 when the text ends on a whole character, or when its
// table has no characters of more than one byte.
uint32_t cutCharacterLength(ConverterCache& cache, const uint8_t* text, uint32_t length);

// Whether the text has a character other than white space once converted, as
// a title is written: without a note on the text, which its writing gives.
bool hasCharacterAfterConversion(ConverterCache& cache, const uint8_t* text, uint32_t length);

// Whether iconv can open the character set of that name (not empty), as
// openDefaultCharset would; nothing is kept open and nothing reported.
bool charsetOpens(const char* name);

// Makes encoding the character set of texts without a selector and opens its
// converter. When it cannot be opened, gives false without a word: the caller
// says which setting named it.
bool openDefaultCharset(ConverterCache& cache, const char* encoding);

// At the end of a run: the one line that counts the names that could not be
// opened beyond the first reportedFailureLines, when there are any.
void reportUnopenedCharsets(const ConverterCache& cache);

// At the end of a run: how many texts without a table byte were read as ISO
// 8859-15 or -9, when there were any.
void reportGuessedLatinTexts(const ConverterCache& cache);

// Closes every converter the cache opened and forgets them.
void closeConverters(ConverterCache& cache);
