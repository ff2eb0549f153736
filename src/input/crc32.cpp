// SPDX-License-Identifier: GPL-2.0-or-later
// CRC-32/MPEG-2 over DVB sections: the byte-at-a-time reference table, slicing
// by 16 bytes, and carry-less-multiply folding, chosen once at run time.
#include "input/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NIGHTJAR_CRC_CLMUL 1
#else
#define NIGHTJAR_CRC_CLMUL 0
#endif

namespace {

constexpr uint32_t crcPolynomial = 0x04C11DB7;
constexpr uint32_t crcInitial = 0xFFFFFFFFu;
constexpr int sliceTableCount = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, sliceTableCount>;

// Table k holds, for each byte value, the register after that byte followed by k
// zero bytes, starting from a zero register. Table 0 is the classic table.
constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ crcPolynomial : value << 1;
        tables[0][i] = value;
    }
    for (int k = 1; k < sliceTableCount; ++k)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t before = tables[k - 1][i];
            tables[k][i] = (before << 8) ^ tables[0][before >> 24];
        }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();
constexpr const std::array<uint32_t, 256>& crcTable = crcTables[0];
static_assert(crcTable[1] == crcPolynomial);

uint32_t loadBigEndian32(const uint8_t* data) {
    uint32_t word;
    memcpy(&word, data, sizeof word);
    return __builtin_bswap32(word);
}

uint32_t crcBytes(uint32_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ crcTable[(crc >> 24) ^ data[i]];
    return crc;
}

// Four bytes at once: the word's first byte is followed by 3 + after bytes.
uint32_t sliceWord(uint32_t word, int after) {
    return crcTables[after + 3][word >> 24] ^ crcTables[after + 2][(word >> 16) & 0xFF] ^
           crcTables[after + 1][(word >> 8) & 0xFF] ^ crcTables[after][word & 0xFF];
}

// Sixteen bytes at a time, then one step of eight and the last bytes one by one.
uint32_t crcSlice16(uint32_t crc, const uint8_t* data, size_t length) {
    while (length >= 16) {
        uint32_t first = loadBigEndian32(data) ^ crc;
        crc = sliceWord(first, 12) ^ sliceWord(loadBigEndian32(data + 4), 8) ^
              sliceWord(loadBigEndian32(data + 8), 4) ^ sliceWord(loadBigEndian32(data + 12), 0);
        data += 16;
        length -= 16;
    }
    if (length >= 8) {
        uint32_t first = loadBigEndian32(data) ^ crc;
        crc = sliceWord(first, 4) ^ sliceWord(loadBigEndian32(data + 4), 0);
        data += 8;
        length -= 8;
    }
    return crcBytes(crc, data, length);
}

#if NIGHTJAR_CRC_CLMUL

// x^n mod P, for the folding constants.
constexpr uint64_t powerModPolynomial(int n) {
    uint32_t value = 1;
    for (int i = 0; i < n; ++i)
        value = (value & 0x80000000u) ? (value << 1) ^ crcPolynomial : value << 1;
    return value;
}

// Below 16 bytes there is no whole block to fold: slicing does it.
constexpr size_t clmulMinimumBytes = 16;

#define NIGHTJAR_CLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))
// The helpers are a few instructions each inside the folding loops: always
// inlined, so that no call stands between them.
#define NIGHTJAR_CLMUL_HELPER NIGHTJAR_CLMUL_TARGET inline __attribute__((always_inline))

// A 16-byte block as a 128-bit polynomial: the block's first byte holds the
// highest coefficients, bit i of the register is the coefficient of x^i.
NIGHTJAR_CLMUL_HELPER __m128i loadBlock(const uint8_t* data) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

// A times x^(64 + d) mod P in the high half, A times x^d in the low: with the
// constants (x^(d+64) mod P, x^d mod P) this moves A forward by d bits, leaving a
// value of at most 96 bits that is congruent to A x^d.
NIGHTJAR_CLMUL_HELPER __m128i foldForward(__m128i value, __m128i constants) {
    __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
    __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
    return _mm_xor_si128(high, low);
}

constexpr long long x64 = static_cast<long long>(powerModPolynomial(64));
constexpr long long x128 = static_cast<long long>(powerModPolynomial(128));
constexpr long long x192 = static_cast<long long>(powerModPolynomial(192));
constexpr long long x512 = static_cast<long long>(powerModPolynomial(512));
constexpr long long x576 = static_cast<long long>(powerModPolynomial(576));

// pshufb masks that move a register by r bytes: a mask byte with its top bit
// set gives 0. Loaded from 16 - r: bytes move up by r (x^(8r), what passes bit
// 127 is lost); from 32 - r: the top r bytes move to the bottom (what was lost).
alignas(16) constexpr uint8_t shiftMasks[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

NIGHTJAR_CLMUL_HELPER __m128i loadMask(size_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(shiftMasks + offset));
}

// Appends the last tail bytes (1 to 15) of a message that ends at end and is at
// least 16 bytes long: the folded value moves up by the tail, the tail fills the
// bottom from the last 16 bytes, and what passes the top folds forward 128 bits.
NIGHTJAR_CLMUL_HELPER __m128i foldTail(__m128i folded, const uint8_t* end, size_t tail,
                                       __m128i by128) {
    __m128i up = loadMask(16 - tail);
    __m128i down = loadMask(32 - tail);
    __m128i shifted = _mm_shuffle_epi8(folded, up);
    __m128i overflow = _mm_shuffle_epi8(folded, down);
    // Bytes below the tail come from the last block, the others from the shift.
    __m128i low = _mm_blendv_epi8(loadBlock(end - 16), shifted, down);
    return _mm_xor_si128(foldForward(overflow, by128), low);
}

// Folds the remaining length bytes from data into the value, 16 bytes at a
// time and then the tail.
NIGHTJAR_CLMUL_HELPER __m128i foldRest(__m128i folded, const uint8_t* data, size_t length,
                                       __m128i by128) {
    const uint8_t* end = data + length;
    while (length >= 16) {
        folded = _mm_xor_si128(foldForward(folded, by128), loadBlock(data));
        data += 16;
        length -= 16;
    }
    if (length > 0) folded = foldTail(folded, end, length, by128);
    return folded;
}

// Goes on from four values for four consecutive blocks that end at data: folds
// the remaining length bytes in and returns one value congruent to the message.
NIGHTJAR_CLMUL_HELPER __m128i foldFromFour(__m128i a0, __m128i a1, __m128i a2, __m128i a3,
                                           const uint8_t* data, size_t length) {
    const __m128i by512 = _mm_set_epi64x(x576, x512);
    const __m128i by128 = _mm_set_epi64x(x192, x128);
    while (length >= 64) {
        a0 = _mm_xor_si128(foldForward(a0, by512), loadBlock(data));
        a1 = _mm_xor_si128(foldForward(a1, by512), loadBlock(data + 16));
        a2 = _mm_xor_si128(foldForward(a2, by512), loadBlock(data + 32));
        a3 = _mm_xor_si128(foldForward(a3, by512), loadBlock(data + 48));
        data += 64;
        length -= 64;
    }
    a1 = _mm_xor_si128(foldForward(a0, by128), a1);
    a2 = _mm_xor_si128(foldForward(a1, by128), a2);
    __m128i folded = _mm_xor_si128(foldForward(a2, by128), a3);
    return foldRest(folded, data, length, by128);
}

// The initial register goes into the first four bytes of the message.
NIGHTJAR_CLMUL_HELPER __m128i firstBlock(uint32_t crc, const uint8_t* data) {
    return _mm_xor_si128(loadBlock(data), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
}

// Folds a message of at least 16 bytes into one 128-bit value congruent to it.
NIGHTJAR_CLMUL_TARGET __m128i foldMessage(uint32_t crc, const uint8_t* data, size_t length) {
    if (length >= 64)
        return foldFromFour(firstBlock(crc, data), loadBlock(data + 16), loadBlock(data + 32),
                            loadBlock(data + 48), data + 64, length - 64);
    const __m128i by128 = _mm_set_epi64x(x192, x128);
    return foldRest(firstBlock(crc, data), data + 16, length - 16, by128);
}

// From the folded value to the CRC register.
NIGHTJAR_CLMUL_HELPER uint32_t reduceFolded(__m128i folded) {
    // Down to 64 bits: the high half moves 64 bits forward onto the low half
    // (at most 96 bits), then its bits above 64 move forward once more.
    const __m128i by64 = _mm_set_epi64x(0, x64);
    const __m128i lowHalf = _mm_set_epi64x(0, -1);
    __m128i wide =
        _mm_xor_si128(_mm_clmulepi64_si128(folded, by64, 0x01), _mm_and_si128(folded, lowHalf));
    __m128i narrow =
        _mm_xor_si128(_mm_clmulepi64_si128(wide, by64, 0x01), _mm_and_si128(wide, lowHalf));
    uint64_t remainder = static_cast<uint64_t>(_mm_cvtsi128_si64(narrow));
    // The register after a message congruent to those 64 bits is the CRC of their
    // eight bytes from a zero register: one slicing step.
    return sliceWord(static_cast<uint32_t>(remainder >> 32), 4) ^
           sliceWord(static_cast<uint32_t>(remainder), 0);
}

NIGHTJAR_CLMUL_TARGET uint32_t crcClmul(uint32_t crc, const uint8_t* data, size_t length) {
    if (length < clmulMinimumBytes) return crcSlice16(crc, data, length);
    return reduceFolded(foldMessage(crc, data, length));
}

bool cpuHasClmul() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
           __builtin_cpu_supports("sse4.1");
}

#else

bool cpuHasClmul() {
    return false;
}

uint32_t crcClmul(uint32_t crc, const uint8_t* data, size_t length) {
    return crcSlice16(crc, data, length);
}

#endif

using CrcFunction = uint32_t (*)(const uint8_t*, size_t);

uint32_t resolveSectionCrc32(const uint8_t* data, size_t length);

// The fastest form this CPU runs; the first call settles it.
CrcFunction activeCrc = resolveSectionCrc32;

// A build for measurement may hold the choice down to a slower form
// (NIGHTJAR_REFERENCE in CMake), to time what the faster ones gain.
#if defined(NIGHTJAR_REFERENCE_CRC_TABLE)
constexpr int fastestAllowed = 0;
#elif defined(NIGHTJAR_REFERENCE_CRC_SLICE16)
constexpr int fastestAllowed = 1;
#else
constexpr int fastestAllowed = 2;
#endif

uint32_t resolveSectionCrc32(const uint8_t* data, size_t length) {
    if (fastestAllowed >= 2 && cpuHasClmul())
        activeCrc = sectionCrc32Clmul;
    else if (fastestAllowed >= 1)
        activeCrc = sectionCrc32Slice16;
    else
        activeCrc = sectionCrc32Table;
    return activeCrc(data, length);
}

} // namespace

uint32_t sectionCrc32Table(const uint8_t* data, size_t length) {
    return crcBytes(crcInitial, data, length);
}

uint32_t sectionCrc32Slice16(const uint8_t* data, size_t length) {
    return crcSlice16(crcInitial, data, length);
}

uint32_t sectionCrc32Clmul(const uint8_t* data, size_t length) {
    return crcClmul(crcInitial, data, length);
}

bool sectionCrc32ClmulSupported() {
    return cpuHasClmul();
}

const char* sectionCrc32Variant() {
    if (activeCrc == resolveSectionCrc32) sectionCrc32(nullptr, 0);
    if (activeCrc == sectionCrc32Table) return "table";
    return activeCrc == sectionCrc32Clmul ? "clmul" : "slice16";
}

uint32_t sectionCrc32(const uint8_t* data, size_t length) {
    return activeCrc(data, length);
}
