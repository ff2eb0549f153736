// SPDX-License-Identifier: GPL-2.0-or-later
// Judging a text without a table byte: the letters each language uses beyond
// ASCII, one row a language, and the two readings compared.
#include "text/latin_guess.h"

#include "text/utf8_fold.h"

#include <cstring>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

struct LanguageLetters {
    const char* codes;           // the ISO 639-2 codes, three letters each
    std::u32string_view letters; // its small letters beyond ASCII
    LatinReading latin;          // the table that its broadcasters send undeclared
};

using enum LatinReading;

// clang-format off
constexpr LanguageLetters languageLetters[] = {
    {"frefra", U"àâæçéèêëîïôœùûüÿ", iso8859_15},
    {"gerdeu", U"äöüß", iso8859_15},
    {"ita", U"àèéìíîòóùú", iso8859_15},
    {"spa", U"áéíñóúü", iso8859_15},
    {"por", U"áâãàçéêíóôõú", iso8859_15},
    {"cat", U"àçéèíïòóúü", iso8859_15},
    {"dutnld", U"áéëïóöü", iso8859_15},
    {"eng", U"éèëïç", iso8859_15},
    {"nornobnno", U"æøåéèóô", iso8859_15},
    {"dan", U"æøåé", iso8859_15},
    {"swe", U"åäöé", iso8859_15},
    {"fin", U"åäöšž", iso8859_15},
    {"tur", U"çğıöşüâîû", iso8859_9},
};
// clang-format on

const LanguageLetters* lettersOf(const uint8_t* language) {
    if (language == nullptr) return nullptr;
    for (const LanguageLetters& row : languageLetters) {
        size_t count = strlen(row.codes);
        for (size_t at = 0; at + 3 <= count; at += 3)
            if (memcmp(row.codes + at, language, 3) == 0) return &row;
    }
    return nullptr;
}

bool isLetter(char32_t c) {
    return isLetterPoint(c);
}

// ISO 8859-15 and -9 are ISO 8859-1 but for a few bytes.
char32_t latinCharacter(uint8_t byte, LatinReading latin) {
    struct Change {
        uint8_t byte;
        char32_t c;
    };
    static constexpr Change iso8859_15Changes[] = {{0xA4, 0x20AC}, {0xA6, 0x160}, {0xA8, 0x161},
                                                   {0xB4, 0x17D},  {0xB8, 0x17E}, {0xBC, 0x152},
                                                   {0xBD, 0x153},  {0xBE, 0x178}};
    static constexpr Change iso8859_9Changes[] = {{0xD0, 0x11E}, {0xDD, 0x130}, {0xDE, 0x15E},
                                                  {0xF0, 0x11F}, {0xFD, 0x131}, {0xFE, 0x15F}};
    if (latin == iso8859_15)
        for (const Change& change : iso8859_15Changes)
            if (change.byte == byte) return change.c;
    if (latin == iso8859_9)
        for (const Change& change : iso8859_9Changes)
            if (change.byte == byte) return change.c;
    return byte;
}

bool usesLetter(const LanguageLetters& language, char32_t c) {
    char32_t small = foldCase(c);
    // The dotted capital I of Turkish folds to i.
    if (c == 0x130) small = 'i';
    return language.letters.find(small) != std::u32string_view::npos;
}

// A byte that continues a word: an ASCII letter, or one beyond ASCII.
bool continuesWord(const uint8_t* text, size_t size, size_t at) {
    if (at >= size) return false;
    uint8_t byte = text[at];
    return byte >= 0xA0 || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// A character that the language would not write where it stands: a letter it
// does not use, beside a letter; any other character between two letters.
bool standsWrong(const LanguageLetters& language, char32_t c, bool letterBefore, bool letterAfter) {
    if (isLetter(c)) return (letterBefore || letterAfter) && !usesLetter(language, c);
    return letterBefore && letterAfter;
}

// The first byte from 0x80 up from at on, or size; sixteen bytes at a time
// where the processor can.
size_t nextHighByte(const uint8_t* text, size_t size, size_t at) {
#ifdef __SSE2__
    while (at + 16 <= size) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
        at += 16;
    }
#endif
    while (at < size && text[at] < 0x80)
        ++at;
    return at;
}

// Whether the ISO 6937 reading holds anything but letters with their accent
// (two bytes): one byte beyond ASCII alone, or a byte it cannot read. Most
// texts in ISO 6937 hold none, and need no look at their language.
bool hasSingleHighByte(const ConversionTable& table, const uint8_t* text, size_t size) {
    constexpr char32_t invalid = 0xFFFFFFFF;
    constexpr uint8_t noPairs = 0xFF;
    for (size_t at = nextHighByte(text, size, 0); at < size; at = nextHighByte(text, size, at)) {
        uint8_t byte = text[at];
        if (byte < 0xA0) { // a control code
            at += 1;
            continue;
        }
        uint8_t row = table.pairRow[byte];
        if (table.single[byte] != invalid || row == noPairs || at + 1 == size ||
            text[at + 1] == 0xA4 || table.pairs[row][text[at + 1]] == invalid)
            return true;
        at += 2; // a letter with its accent
    }
    return false;
}

// The ISO 6937 reading is wrong: a byte it cannot read, or a character of one
// byte beyond ASCII that stands wrong. A letter with its accent (two bytes) is
// what ISO 6937 writes, in any language's names: never wrong.
bool sentReadsWrong(const LanguageLetters& language, const ConversionTable& table,
                    const uint8_t* text, size_t size) {
    char32_t before = 0;
    for (size_t at = 0; at < size;) {
        if (text[at] < 0x80) {
            before = text[at++];
            continue;
        }
        char32_t c = 0;
        size_t used = tableCharacter(table, text + at, size - at, c, true);
        if (used == 0) return true; // the converter stops here
        if (used == 1 && text[at] >= 0xA0 &&
            standsWrong(language, c, isLetter(before), continuesWord(text, size, at + 1)))
            return true;
        before = c;
        at += used;
    }
    return false;
}

// The Latin reading gives only the language's letters beyond ASCII, and no
// other character between letters.
bool latinReadsRight(const LanguageLetters& language, const uint8_t* text, size_t size) {
    for (size_t at = 0; at < size; ++at) {
        if (text[at] < 0xA0) continue;
        char32_t c = latinCharacter(text[at], language.latin);
        bool letterBefore = at > 0 && continuesWord(text, size, at - 1);
        bool letterAfter = continuesWord(text, size, at + 1);
        if (isLetter(c) ? !usesLetter(language, c) : letterBefore && letterAfter) return false;
    }
    return true;
}

} // namespace

LatinReading judgeUndeclaredText(const ConversionTable& iso6937, const uint8_t* text, size_t size,
                                 const uint8_t* language) {
    if (!hasSingleHighByte(iso6937, text, size)) return asSent;
    const LanguageLetters* letters = lettersOf(language);
    if (letters == nullptr || !sentReadsWrong(*letters, iso6937, text, size)) return asSent;
    return latinReadsRight(*letters, text, size) ? letters->latin : asSent;
}

const char* latinReadingName(LatinReading reading) {
    return reading == iso8859_9 ? "ISO-8859-9" : "ISO-8859-15";
}
