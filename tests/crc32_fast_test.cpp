// SPDX-License-Identifier: GPL-2.0-or-later
// The fast CRC-32/MPEG-2 forms against the byte-at-a-time reference: every
// length up to 5000 bytes, unaligned starts, the check value.
#include "helpers/fixtures.h"
#include "input/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Runs the fast CRC forms over known digits, random and uniform blocks and a whole section, and
// holds them to fixed values or to the result of sectionCrc32Table. The tests that compute a CRC
// loop over fastVariants, so a form added to that list is covered by them without further change.
// Random blocks come from fixed seeds, so a failure repeats on the next run.
struct CrcVariant {
    const char* name;
    uint32_t (*function)(const uint8_t*, size_t);
};

std::vector<CrcVariant> fastVariants() {
    std::vector<CrcVariant> variants = {{"slice16", sectionCrc32Slice16},
                                        {"dispatched", sectionCrc32}};
    // Called only where the support check passes; elsewhere the loops run over two variants
    // instead of three.
    if (sectionCrc32ClmulSupported()) variants.push_back({"clmul", sectionCrc32Clmul});
    return variants;
}

Bytes randomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    // Each 32-bit output gives one byte, its low eight bits.
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

} // namespace

TEST(SectionCrc32Fast, CheckValueInEveryVariant) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    for (const CrcVariant& variant : fastVariants()) {
        SCOPED_TRACE(variant.name);
        EXPECT_EQ(variant.function(digits, sizeof digits), 0x0376E6E7u);
        // With no bytes the initial register value comes back unchanged, as this CRC has no final
        // XOR; the null pointer must not be read.
        EXPECT_EQ(variant.function(nullptr, 0), 0xFFFFFFFFu);
    }
}

TEST(SectionCrc32Fast, EveryLengthUpTo5000MatchesTheTable) {
    Bytes block = randomBytes(5000 + 16, 1);
    for (const CrcVariant& variant : fastVariants()) {
        // Starting at 0 and going up by one meets every possible tail length after the wide
        // blocks.
        for (size_t length = 0; length <= 5000; ++length) {
            uint32_t expected = sectionCrc32Table(block.data(), length);
            ASSERT_EQ(variant.function(block.data(), length), expected)
                << variant.name << " at length " << length;
        }
    }
}

TEST(SectionCrc32Fast, UnalignedStartsMatchTheTable) {
    // The furthest read ends at 31 + 5000 = 5031, inside the 5064 bytes.
    Bytes block = randomBytes(5000 + 64, 2);
    const size_t lengths[] = {1,   7,   15,  16,  17,   63,   64,   65,
                              127, 128, 129, 188, 1000, 4093, 4096, 5000};
    for (const CrcVariant& variant : fastVariants()) {
        // 32 consecutive offsets meet every alignment modulo 16 twice, wherever the block itself
        // was allocated.
        for (size_t offset = 0; offset < 32; ++offset) {
            for (size_t length : lengths) {
                const uint8_t* start = block.data() + offset;
                ASSERT_EQ(variant.function(start, length), sectionCrc32Table(start, length))
                    << variant.name << " at offset " << offset << " length " << length;
            }
        }
    }
}

// Blocks of all zero bits and all one bits: the folding constants meet long runs
// without the mixing that random data gives.
TEST(SectionCrc32Fast, UniformBlocksMatchTheTable) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x80}}) {
        // As long as the longest length below, so no read leaves the block.
        Bytes block(4200, fill);
        for (const CrcVariant& variant : fastVariants())
            for (size_t length : {64, 65, 80, 127, 128, 191, 192, 256, 300, 512, 4096, 4200})
                ASSERT_EQ(variant.function(block.data(), length),
                          sectionCrc32Table(block.data(), length))
                    << variant.name << " fill " << int{fill} << " length " << length;
    }
}

// A whole section with its CRC_32 gives 0 in every form, and one flipped bit
// anywhere makes every form see it.
TEST(SectionCrc32Fast, SoundAndDamagedSections) {
    Bytes area = randomBytes(3000, 3);
    Bytes section = rawSection(0x50, area);
    for (const CrcVariant& variant : fastVariants()) {
        SCOPED_TRACE(variant.name);
        EXPECT_EQ(variant.function(section.data(), section.size()), 0u);
        // From the first byte of the header to the last byte of the CRC_32 itself.
        for (size_t position : {size_t{0}, size_t{5}, size_t{100}, section.size() - 1}) {
            // A fresh copy each time keeps the damage to a single bit.
            Bytes damaged = section;
            // A CRC detects every single-bit error, so the nonzero result below does not depend on
            // the random bytes.
            damaged[position] ^= 0x10;
            EXPECT_NE(variant.function(damaged.data(), damaged.size()), 0u) << position;
        }
    }
}

TEST(SectionCrc32Fast, VariantNameIsKnown) {
    std::string name = sectionCrc32Variant();
    EXPECT_TRUE(name == "clmul" || name == "slice16") << name;
    EXPECT_EQ(name, sectionCrc32ClmulSupported() ? "clmul" : "slice16");
}
