// SPDX-License-Identifier: GPL-2.0-or-later
// Conversion by table: each table is read off glibc's converter by converting
// every byte, and every pair behind a byte that needs a second one, and is used
// only when all the answers fit the model of a stateless table of one- and
// two-byte characters. The table then gives exactly what the converter gives.
#include "text/table_converter.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

namespace {

constexpr char32_t invalidChar = 0xFFFFFFFF;
constexpr uint8_t noPairRow = 0xFF;

// Families of stateless tables of one- and two-byte characters.
constexpr const char* tableFamilies[] = {"ISO6937",  "ISO_6937",  "ISO-IR-156", "ISO-8859-",
                                         "ISO8859-", "ISO_8859-", "LATIN"};

bool isTableFamily(const char* name) {
    for (const char* prefix : tableFamilies)
        if (strncasecmp(name, prefix, strlen(prefix)) == 0) return true;
    return false;
}

enum class Answer { Character, Invalid, Incomplete, Other };

// Converts exactly the given bytes from the initial state.
Answer ask(iconv_t converter, const uint8_t* bytes, size_t size, char32_t& result) {
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes));
    size_t inLeft = size;
    char32_t chars[4];
    char* out = reinterpret_cast<char*>(chars);
    size_t outLeft = sizeof chars;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    errno = 0;
    size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    int error = errno;
    size_t made = (sizeof chars - outLeft) / sizeof(char32_t);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (done != static_cast<size_t>(-1) && inLeft == 0 && made == 1) {
        result = chars[0];
        return Answer::Character;
    }
    if (done == static_cast<size_t>(-1) && inLeft == size && made == 0)
        return error == EILSEQ   ? Answer::Invalid
               : error == EINVAL ? Answer::Incomplete
                                 : Answer::Other;
    return Answer::Other;
}

// Reads the pairs behind a byte that needs a second one. False when an answer
// does not fit the model.
bool readPairs(iconv_t converter, uint8_t lead, char32_t (&row)[256]) {
    for (int second = 0; second < 256; ++second) {
        uint8_t pair[2] = {lead, static_cast<uint8_t>(second)};
        Answer answer = ask(converter, pair, 2, row[second]);
        if (answer == Answer::Invalid) row[second] = invalidChar;
        if (answer == Answer::Incomplete || answer == Answer::Other) return false;
    }
    return true;
}

bool readTable(iconv_t converter, ConversionTable& table) {
    int rows = 0;
    for (int byte = 0; byte < 256; ++byte) {
        uint8_t single = static_cast<uint8_t>(byte);
        table.pairRow[byte] = noPairRow;
        Answer answer = ask(converter, &single, 1, table.single[byte]);
        if (answer == Answer::Character) continue;
        table.single[byte] = invalidChar;
        if (answer == Answer::Other) return false;
        if (answer == Answer::Invalid) continue;
        if (rows == maxPairRows || !readPairs(converter, single, table.pairs[rows])) return false;
        table.pairRow[byte] = static_cast<uint8_t>(rows++);
    }
    return true;
}

} // namespace

bool readConversionTable(const char* name, iconv_t converter, ConversionTable& table) {
    return isTableFamily(name) && readTable(converter, table);
}

size_t tableCharacter(const ConversionTable& table, const uint8_t* in, size_t size, char32_t& c,
                      bool euroAtA4) {
    uint8_t byte = in[0];
    c = euroAtA4 && byte == 0xA4 ? char32_t{0x20AC} : table.single[byte];
    if (c != invalidChar) return 1;
    uint8_t row = table.pairRow[byte];
    if (row == noPairRow || size < 2 || (euroAtA4 && in[1] == 0xA4)) return 0;
    c = table.pairs[row][in[1]];
    return c != invalidChar ? 2 : 0;
}

bool opensPair(const ConversionTable& table, uint8_t byte, bool euroAtA4) {
    return !(euroAtA4 && byte == 0xA4) && table.single[byte] == invalidChar &&
           table.pairRow[byte] != noPairRow;
}

size_t convertWithTable(const ConversionTable& table, const uint8_t* in, size_t size, char32_t* out,
                        size_t room, bool euroAtA4) {
    size_t made = 0;
    size_t at = 0;
    while (at < size && made < room) {
        size_t used = tableCharacter(table, in + at, size - at, out[made], euroAtA4);
        if (used == 0) break;
        made += 1;
        at += used;
    }
    return made;
}
