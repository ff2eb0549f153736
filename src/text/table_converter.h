// Conversion by table for the stateless character sets in which no character
// takes more than two bytes (ISO 6937, the ISO 8859 parts): the converter's own
// answers for every byte and byte pair, read off it once per name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iconv.h>

struct ConversionTable;

// The table for the converter opened for name, read off the converter the first
// time the name is met. nullptr when the name is not such a character set, or
// when the converter does not answer as one.
const ConversionTable* conversionTableFor(const char* name, iconv_t converter);

// The character at the start of in, as the converter would read it: gives the
// bytes it takes (1 or 2), or 0 where the converter would stop (an invalid or
// incomplete sequence).
size_t tableCharacter(const ConversionTable& table, const uint8_t* in, size_t size, char32_t& c,
                      bool euroAtA4);

// Converts as the converter would: up to the first invalid or incomplete
// sequence, or until room characters are written. Gives the characters written.
// euroAtA4: 0xA4 is the euro sign (DVB's addition to ISO 6937), which no pair
// takes as its second byte.
size_t convertWithTable(const ConversionTable& table, const uint8_t* in, size_t size, char32_t* out,
                        size_t room, bool euroAtA4);

// Forgets every table read (for tests and fuzzing).
void resetConversionTables();
