// SPDX-License-Identifier: GPL-2.0-or-later
// The shared hash index: insertion, lookup, growth and crowds of one home slot
// under a fixed seed, and the later record of a key winning a rebuild.
#include "bytes/hash_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint64_t fixedSeed = 0x0123456789ABCDEFull;

uint32_t homeOf(uint64_t key, uint32_t bits, uint64_t seed = fixedSeed) {
    return static_cast<uint32_t>(mixHash(key, seed) >> (64 - bits));
}

// The first count keys from 1 up whose home under the fixed seed is home.
std::vector<uint64_t> crowdAt(uint32_t home, uint32_t bits, size_t count) {
    std::vector<uint64_t> keys;
    for (uint64_t key = 1; keys.size() < count; ++key)
        if (homeOf(key, bits) == home) keys.push_back(key);
    return keys;
}

// An index over an array of keys, as its callers keep one.
struct Table {
    HashIndex index;
    std::vector<uint64_t> keys;
    uint32_t maxProbe = unboundedProbe;
    ~Table() { freeHashIndex(index); }
};

uint32_t* slotOf(Table& table, uint64_t key) {
    return probeHashIndex(table.index, mixHash(key, fixedSeed), table.maxProbe,
                          [&](uint32_t record) { return table.keys[record] == key; });
}

// What one step does, and what it should give.
enum class Step : uint8_t {
    Insert,   // a new key: a free slot is found and takes it
    Refused,  // a new key that would lie past maxProbe: no slot
    Existing, // an inserted key: its own slot, not a free one
    Find,     // the key's record is the one given
    Miss,     // no record holds the key
    Grow,     // rebuilt with the bits given; every record still found
};

struct Op {
    Step step;
    uint64_t key;
    uint32_t value = 0; // the record for Find, the bits for Grow
};

void apply(Table& table, const Op& op, const std::string& name) {
    SCOPED_TRACE(name + ", key " + std::to_string(op.key));
    if (op.step == Step::Grow) {
        ASSERT_TRUE(rebuildHashIndex(
            table.index, op.value, static_cast<uint32_t>(table.keys.size()), table.maxProbe,
            [&](uint32_t record) { return mixHash(table.keys[record], fixedSeed); },
            [&](uint32_t a, uint32_t b) { return table.keys[a] == table.keys[b]; }));
        EXPECT_EQ(table.index.bits, op.value);
        for (uint32_t record = 0; record < table.keys.size(); ++record) {
            uint32_t* slot = slotOf(table, table.keys[record]);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(*slot, record + 1);
        }
        return;
    }
    uint32_t* slot = slotOf(table, op.key);
    switch (op.step) {
    case Step::Insert:
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(*slot, 0u);
        table.keys.push_back(op.key);
        *slot = static_cast<uint32_t>(table.keys.size());
        break;
    case Step::Refused:
        EXPECT_EQ(slot, nullptr);
        break;
    case Step::Existing:
        ASSERT_NE(slot, nullptr);
        EXPECT_NE(*slot, 0u);
        EXPECT_EQ(table.keys[*slot - 1], op.key);
        break;
    case Step::Find:
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, op.value + 1);
        break;
    case Step::Miss:
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, 0u);
        break;
    case Step::Grow:
        break;
    }
}

} // namespace

TEST(HashIndex, InsertFindGrowAndCrowds) {
    // Keys that share a home slot of an index of 16 slots (bits 4), and of one
    // at the last slot, whose probe wraps round to the first.
    const std::vector<uint64_t> crowd = crowdAt(5, 4, 5);
    const std::vector<uint64_t> last = crowdAt(15, 4, 3);
    struct Case {
        std::string name;
        uint32_t bits;
        uint32_t maxProbe;
        std::vector<Op> ops;
    };
    const std::vector<Case> cases = {
        {"an empty index finds nothing", 4, unboundedProbe, {{Step::Miss, 1}, {Step::Miss, 0}}},
        {"inserted keys are found, others are not",
         4,
         unboundedProbe,
         {{Step::Insert, 10},
          {Step::Insert, 20},
          {Step::Insert, 30},
          {Step::Find, 10, 0},
          {Step::Find, 20, 1},
          {Step::Find, 30, 2},
          {Step::Existing, 20},
          {Step::Miss, 40}}},
        {"keys of one home lie side by side and are each found",
         4,
         unboundedProbe,
         {{Step::Insert, crowd[0]},
          {Step::Insert, crowd[1]},
          {Step::Insert, crowd[2]},
          {Step::Find, crowd[2], 2},
          {Step::Find, crowd[0], 0},
          {Step::Find, crowd[1], 1},
          {Step::Miss, crowd[3]}}},
        {"the probe wraps round past the last slot",
         4,
         unboundedProbe,
         {{Step::Insert, last[0]},
          {Step::Insert, last[1]},
          {Step::Insert, last[2]},
          {Step::Find, last[1], 1},
          {Step::Find, last[2], 2}}},
        {"a bound on the probe refuses a key past it, and finds those within",
         4,
         2,
         {{Step::Insert, crowd[0]},
          {Step::Insert, crowd[1]},
          {Step::Refused, crowd[2]},
          {Step::Find, crowd[1], 1},
          {Step::Existing, crowd[0]}}},
        {"growth keeps every record, and takes more",
         4,
         unboundedProbe,
         {{Step::Insert, crowd[0]},
          {Step::Insert, crowd[1]},
          {Step::Insert, 7},
          {Step::Insert, last[0]},
          {Step::Grow, 0, 5},
          {Step::Insert, crowd[2]},
          {Step::Grow, 0, 10},
          {Step::Find, crowd[2], 4},
          {Step::Find, 7, 2},
          {Step::Miss, crowd[4]}}},
    };
    for (const Case& c : cases) {
        Table table;
        table.maxProbe = c.maxProbe;
        ASSERT_TRUE(startHashIndex(table.index, c.bits)) << c.name;
        for (const Op& op : c.ops)
            apply(table, op, c.name);
    }
}

// Many keys: each is found at its record after every growth, as the callers
// grow (at most half the slots taken).
TEST(HashIndex, ManyKeysThroughGrowth) {
    Table table;
    ASSERT_TRUE(startHashIndex(table.index, 4));
    for (uint64_t n = 0; n < 20000; ++n) {
        uint64_t key = n * 0x10001 + 3;
        if ((table.keys.size() + 1) * 2 > (size_t{1} << table.index.bits))
            apply(table, {Step::Grow, 0, table.index.bits + 1}, "growth");
        apply(table, {Step::Insert, key}, "many");
    }
    EXPECT_EQ(table.index.bits, 16u);
    for (uint32_t record = 0; record < table.keys.size(); record += 97)
        apply(table, {Step::Find, table.keys[record], record}, "many");
    apply(table, {Step::Miss, 4}, "many");
}

// A rebuild over records that share a key finds the latest of them.
TEST(HashIndex, RebuildFindsTheLatestRecordOfAKey) {
    Table table;
    table.keys = {5, 6, 5, 7, 5};
    ASSERT_TRUE(rebuildHashIndex(
        table.index, 4, 5, unboundedProbe,
        [&](uint32_t record) { return mixHash(table.keys[record], fixedSeed); },
        [&](uint32_t a, uint32_t b) { return table.keys[a] == table.keys[b]; }));
    apply(table, {Step::Find, 5, 4}, "latest");
    apply(table, {Step::Find, 6, 1}, "latest");
    apply(table, {Step::Find, 7, 3}, "latest");
}

// A rebuild that cannot place a record (past the probe's bound) leaves the
// index as it was.
TEST(HashIndex, AFailedRebuildKeepsTheIndex) {
    const std::vector<uint64_t> crowd = crowdAt(3, 4, 4);
    Table table;
    table.maxProbe = 2;
    ASSERT_TRUE(startHashIndex(table.index, 4));
    apply(table, {Step::Insert, crowd[0]}, "kept");
    uint32_t* before = table.index.slots;
    table.keys = crowd; // three would share one home of a rebuilt 16 slots
    EXPECT_FALSE(rebuildHashIndex(
        table.index, 4, 4, 2,
        [&](uint32_t record) { return mixHash(table.keys[record], fixedSeed); },
        [&](uint32_t a, uint32_t b) { return table.keys[a] == table.keys[b]; }));
    EXPECT_EQ(table.index.slots, before);
    EXPECT_EQ(table.index.bits, 4u);
    apply(table, {Step::Find, crowd[0], 0}, "kept");
}

// The seed moves the homes: a crowd of one seed is spread under another, and
// texts hash alike only when they are alike.
TEST(HashIndex, TheSeedMovesTheHomes) {
    const std::vector<uint64_t> crowd = crowdAt(9, 8, 8);
    std::vector<uint32_t> homes;
    for (uint64_t key : crowd)
        homes.push_back(homeOf(key, 8, fixedSeed + 2));
    std::sort(homes.begin(), homes.end());
    EXPECT_GT(std::unique(homes.begin(), homes.end()) - homes.begin(), 4);
    EXPECT_EQ(hashText("1.dvb.guide", fixedSeed), hashText("1.dvb.guide", fixedSeed));
    EXPECT_NE(hashText("1.dvb.guide", fixedSeed), hashText("2.dvb.guide", fixedSeed));
    EXPECT_NE(hashText("1.dvb.guide", fixedSeed), hashText("1.dvb.guide", fixedSeed + 2));
    EXPECT_NE(drawHashSeed(), 0u);
    EXPECT_EQ(hashIndexBits(0, 4), 4u);
    EXPECT_EQ(hashIndexBits(8, 4), 4u);
    EXPECT_EQ(hashIndexBits(9, 4), 5u);
}
