// SPDX-License-Identifier: GPL-2.0-or-later
// Conversion by table for the stateless character sets in which no character
// takes more than two bytes (ISO 6937, the ISO 8859 parts): the converter's own
// answers for every byte and byte pair, read off it once when it is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>

constexpr int maxPairRows = 32;

// Every answer of the converter for one byte and for a byte pair behind a byte
// that needs a second one.
struct ConversionTable {
    char32_t single[256]; // an invalid byte, or the first of a pair: 0xFFFFFFFF
    uint8_t pairRow[256]; // the row of pairs for a byte that needs a second one
    char32_t pairs[maxPairRows][256];
};

// Reads the table off the converter opened for name. False when the name is not
// such a character set, or when the converter does not answer as one; the
// converter is left in its initial state either way.
bool readConversionTable(const char* name, iconv_t converter, ConversionTable& table);

// The character at the start of in, as the converter would read it: gives the
// bytes it takes (1 or 2), or 0 where the converter would stop (an invalid or
// incomplete sequence).
size_t tableCharacter(const ConversionTable& table, const uint8_t* in, size_t size, char32_t& c,
                      bool euroAtA4);

// Whether the byte is the first of a pair: alone, the converter reads it as
// the start of a character that its second byte completes.
bool opensPair(const ConversionTable& table, uint8_t byte, bool euroAtA4);

// Converts as the converter would: up to the first invalid or incomplete
// sequence, or until room characters are written. Gives the characters written.
// euroAtA4: 0xA4 is the euro sign (DVB's addition to ISO 6937), which no pair
// takes as its second byte.
size_t convertWithTable(const ConversionTable& table, const uint8_t* in, size_t size, char32_t* out,
                        size_t room, bool euroAtA4);
