// SPDX-License-Identifier: GPL-2.0-or-later
// The open-addressing hash index that the run's lookup tables share: slots that
// name a record of the caller's array, found from a seeded hash by linear probing.
#pragma once

#include <cstdint>

// 2^bits slots, each a record's index + 1, 0 for a free slot. The records and
// their keys stay with the caller, which says whether a slot's record is the one
// looked for.
struct HashIndex {
    uint32_t* slots = nullptr;
    uint32_t bits = 0;
};

// For a caller that keeps at most half the slots taken: a free slot always
// ends the probe.
constexpr uint32_t unboundedProbe = UINT32_MAX;

// The finalizer of SplitMix64 over the key and the seed: every bit of both
// reaches every bit of the hash, so the top bits name the home slot.
constexpr uint64_t mixHash(uint64_t key, uint64_t seed) {
    uint64_t z = (key ^ seed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// FNV-1a over the text's bytes from a basis moved by the seed, then mixed.
uint64_t hashText(const char* text, uint64_t seed);

// A seed that no broadcast or file can guess, so that none can choose keys
// that crowd into one run of slots: the kernel's random pool, or the clock and
// the process id where the pool fails. Never 0, which callers keep for "not
// drawn yet".
uint64_t drawHashSeed();

// The fewest bits, from firstBits up, that give count records at most half the
// slots.
uint32_t hashIndexBits(uint64_t count, uint32_t firstBits);

// A fresh index of 2^bits free slots (bits from 1 to 31); false when memory
// fails, the index then as it was.
bool startHashIndex(HashIndex& index, uint32_t bits);
void freeHashIndex(HashIndex& index);

// The slot of the key's hash: the one whose record matches (matches(record)
// true), or the free slot where such a record goes; nullptr when neither lies
// within maxProbe slots of the home.
template <typename Matches>
uint32_t* probeHashIndex(const HashIndex& index, uint64_t hash, uint32_t maxProbe,
                         Matches&& matches) {
    uint32_t mask = (1u << index.bits) - 1;
    uint32_t at = static_cast<uint32_t>(hash >> (64 - index.bits));
    for (uint32_t probe = 0; probe < maxProbe && probe <= mask; ++probe) {
        uint32_t* slot = &index.slots[(at + probe) & mask];
        if (*slot == 0 || matches(*slot - 1)) return slot;
    }
    return nullptr;
}

// Builds the index afresh with 2^bits slots over records 0 to count - 1:
// hashOf(record) gives a record's hash and sameKey(record, other) whether two
// hold one key, of which the later record is the one found. False when memory
// fails or a record would lie further than maxProbe from its home; the index
// is then as it was.
template <typename HashOf, typename SameKey>
bool rebuildHashIndex(HashIndex& index, uint32_t bits, uint32_t count, uint32_t maxProbe,
                      HashOf&& hashOf, SameKey&& sameKey) {
    HashIndex built;
    if (!startHashIndex(built, bits)) return false;
    for (uint32_t record = 0; record < count; ++record) {
        uint32_t* slot = probeHashIndex(built, hashOf(record), maxProbe,
                                        [&](uint32_t other) { return sameKey(other, record); });
        if (slot == nullptr) {
            freeHashIndex(built);
            return false;
        }
        *slot = record + 1;
    }
    freeHashIndex(index);
    index = built;
    return true;
}
