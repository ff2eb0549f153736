// CRC-32/MPEG-2 over DVB sections: the byte-at-a-time reference table.
#include "input/crc32.h"

#include <array>

namespace {

constexpr uint32_t crcPolynomial = 0x04C11DB7;

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ crcPolynomial : value << 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcTable = makeCrcTable();
static_assert(crcTable[1] == crcPolynomial);

} // namespace

uint32_t sectionCrc32Table(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ crcTable[(crc >> 24) ^ data[i]];
    return crc;
}

uint32_t sectionCrc32(const uint8_t* data, size_t length) { return sectionCrc32Table(data, length); }
