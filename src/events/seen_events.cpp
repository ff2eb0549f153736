// SPDX-License-Identifier: GPL-2.0-or-later
// The seen-event index: an open-addressing hash table keyed by the 32-bit pair of
// service_id and event_id, each slot holding the key, the table_id and the
// version in one 64-bit word, so a lookup touches one cache line. Slots are
// found by simple tabulation hashing over tables of words drawn at random for
// each table built, so no broadcast can choose pairs that crowd together, and
// no pair lies more than maxSeenProbe slots from its home: a table where one
// would is built again.
#include "events/seen_events.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace {

// A slot is key << 16 | table_id << 8 | version. Versions are 5-bit, so a
// version byte of 0xFF marks a free slot; a fresh table is all ones.
constexpr uint32_t initialBits = 12;
constexpr uint32_t maxBits = 31;

// The hash of a key is the XOR of four random words, one picked by each of its
// bytes from a table of 256: any two pairs share a home of b bits with a
// chance of 2^-b, and linear probing over it costs a constant time in the mean
// whatever the pairs.
constexpr size_t mixWords = seenHashWords;

uint32_t pairKey(uint16_t serviceId, uint16_t eventId) {
    return (static_cast<uint32_t>(serviceId) << 16) | eventId;
}

bool isFree(uint64_t slot) {
    return (slot & 0xFF) == 0xFF;
}
uint32_t keyOf(uint64_t slot) {
    return static_cast<uint32_t>(slot >> 16);
}

// ---- the hash ----

uint64_t hashOf(const uint64_t* mix, uint32_t key) {
    return mix[key & 0xFF] ^ mix[256 + ((key >> 8) & 0xFF)] ^ mix[512 + ((key >> 16) & 0xFF)] ^
           mix[768 + (key >> 24)];
}

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void fillFromSeed(uint64_t* words, size_t count, uint64_t seed) {
    for (size_t i = 0; i < count; ++i)
        words[i] = splitMix(seed);
}

// Words from the kernel's random pool. Should the pool not be ready (early at
// boot), words drawn from the clocks, the process id and the table's address
// are mixed in.
void fillRandom(uint64_t* words, size_t count) {
    size_t bytes = count * sizeof(uint64_t), got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(reinterpret_cast<char*>(words) + got, bytes - got, GRND_NONBLOCK);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got == bytes) return;
    timespec wall{}, steady{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &steady);
    uint64_t state = static_cast<uint64_t>(wall.tv_sec) * 1000000007ull ^
                     static_cast<uint64_t>(wall.tv_nsec) ^
                     static_cast<uint64_t>(steady.tv_nsec) << 32 ^
                     static_cast<uint64_t>(getpid()) << 16 ^ reinterpret_cast<uintptr_t>(words);
    for (size_t i = 0; i < count; ++i)
        words[i] ^= splitMix(state);
}

// ---- the table ----

uint32_t homeOf(const SeenIndex& index, uint32_t key) {
    return static_cast<uint32_t>(hashOf(index.mix, key) >> (64 - index.bits));
}

struct Probe {
    uint32_t at;       // the slot that holds the key, or the free slot for it
    uint32_t distance; // slots from the key's home
    bool near;         // such a slot lies within maxSeenProbe of the home
};

// Inlined into each caller, so that its result stays in registers.
[[gnu::always_inline]] inline Probe probe(const SeenIndex& index, uint32_t key) {
    uint32_t mask = (1u << index.bits) - 1;
    uint32_t at = homeOf(index, key);
    for (uint32_t distance = 0; distance <= maxSeenProbe; ++distance) {
        uint64_t slot = index.slots[at];
        if (isFree(slot) || keyOf(slot) == key) return Probe{at, distance, true};
        at = (at + 1) & mask;
    }
    return Probe{0, 0, false};
}

// Writes the slot word where the probe found room or its key.
void occupy(SeenIndex& index, const Probe& found, uint64_t word) {
    if (isFree(index.slots[found.at])) {
        index.count += 1;
        if (found.distance > index.longestProbe) index.longestProbe = found.distance;
    }
    index.slots[found.at] = word;
}

// Puts the slot word in its place. False when that place lies too far from
// the key's home.
bool place(SeenIndex& index, uint64_t word) {
    Probe found = probe(index, keyOf(word));
    if (found.near) occupy(index, found, word);
    return found.near;
}

// The table's words come from the seed that the index was given, once.
bool allocate(SeenIndex& index, SeenIndex& seeds, uint32_t bits) {
    size_t slots = size_t{1} << bits;
    index.slots = static_cast<uint64_t*>(malloc((slots + mixWords) * sizeof(uint64_t)));
    if (index.slots == nullptr) return false;
    memset(index.slots, 0xFF, slots * sizeof(uint64_t));
    uint64_t* mix = index.slots + slots;
    if (seeds.seeded)
        fillFromSeed(mix, mixWords, seeds.seed);
    else
        fillRandom(mix, mixWords);
    seeds.seeded = false;
    index.mix = mix;
    index.bits = bits;
    return true;
}

bool moveAll(const SeenIndex& from, SeenIndex& to) {
    size_t slots = from.bits == 0 ? 0 : size_t{1} << from.bits;
    for (size_t i = 0; i < slots; ++i)
        if (!isFree(from.slots[i]) && !place(to, from.slots[i])) return false;
    return true;
}

// Moves every pair into a table of 2^bits slots under fresh hash words. Where
// a pair would lie too far from its home, it tries again one size larger.
bool rebuild(SeenIndex& seen, uint32_t bits) {
    for (; bits <= maxBits; ++bits) {
        SeenIndex built;
        if (!allocate(built, seen, bits)) return false;
        if (moveAll(seen, built)) {
            free(seen.slots);
            built.seeded = seen.seeded;
            built.seed = seen.seed;
            seen = built;
            return true;
        }
        free(built.slots);
    }
    return false;
}

} // namespace

bool findSeenEvent(const SeenIndex& seen, uint16_t serviceId, uint16_t eventId, SeenEvent& record) {
    if (seen.bits == 0) return false;
    Probe found = probe(seen, pairKey(serviceId, eventId));
    if (!found.near || isFree(seen.slots[found.at])) return false;
    uint64_t slot = seen.slots[found.at];
    record.tableId = static_cast<uint8_t>(slot >> 8);
    record.version = static_cast<uint8_t>(slot & 0x1F);
    return true;
}

void prefetchSeenEvent(const SeenIndex& seen, uint16_t serviceId, uint16_t eventId) {
    if (seen.bits == 0) return;
    __builtin_prefetch(seen.slots + homeOf(seen, pairKey(serviceId, eventId)));
}

bool storeSeenEvent(SeenIndex& seen, uint16_t serviceId, uint16_t eventId, SeenEvent record) {
    uint32_t key = pairKey(serviceId, eventId);
    uint64_t word = (static_cast<uint64_t>(key) << 16) |
                    (static_cast<uint64_t>(record.tableId) << 8) | (record.version & 0x1F);
    // A known pair keeps its slot; a new one takes the free slot found, while the
    // table stays at most half full.
    bool full = seen.bits == 0 || 2 * (uint64_t{seen.count} + 1) > (uint64_t{1} << seen.bits);
    if (seen.bits != 0) {
        Probe found = probe(seen, key);
        if (found.near && (!full || !isFree(seen.slots[found.at]))) {
            occupy(seen, found, word);
            return true;
        }
    }
    if (full && !rebuild(seen, seen.bits == 0 ? initialBits : seen.bits + 1)) return false;
    // A pair that would lie too far away: the same size under another hash key
    // first, then larger tables.
    for (uint32_t bits = seen.bits; !place(seen, word); ++bits)
        if (!rebuild(seen, bits)) return false;
    return true;
}

void freeSeenEvents(SeenIndex& seen) {
    free(seen.slots);
    seen = SeenIndex{};
}

void fillSeenHashWords(uint64_t (&words)[seenHashWords], uint64_t seed) {
    fillFromSeed(words, mixWords, seed);
}

uint64_t seenPairHash(const uint64_t (&words)[seenHashWords], uint32_t pair) {
    return hashOf(words, pair);
}
