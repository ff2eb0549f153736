// The seen-event index: an open-addressing hash table keyed by the 32-bit pair of
// service_id and event_id, each slot holding the key, the table_id and the
// version in one 64-bit word, so a lookup touches one cache line. Slots are
// found through SipHash-1-3 under a key drawn at random for each table, so no
// broadcast can choose pairs that crowd together, and no pair lies more than
// maxSeenProbe slots from its home: a table where one would is built again.
#include "events/seen_events.h"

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

struct SeenIndex {
    uint64_t* slots = nullptr;
    uint32_t bits = 0;
    uint32_t count = 0;
    uint32_t longestProbe = 0;
    uint64_t hashKey[2] = {0, 0};
};

SeenIndex seen;

// A hash key that tests give for the next table built.
struct GivenKey {
    uint64_t key[2];
    bool given;
};
GivenKey givenKey{{0, 0}, false};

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

uint64_t rotate(uint64_t value, int by) {
    return (value << by) | (value >> (64 - by));
}

void sipRound(uint64_t (&v)[4]) {
    v[0] += v[1];
    v[1] = rotate(v[1], 13) ^ v[0];
    v[0] = rotate(v[0], 32);
    v[2] += v[3];
    v[3] = rotate(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = rotate(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = rotate(v[1], 17) ^ v[2];
    v[2] = rotate(v[2], 32);
}

// SipHash-1-3 of the key's four bytes, least significant first.
uint64_t sipHash(uint32_t key, const uint64_t (&hashKey)[2]) {
    uint64_t v[4] = {hashKey[0] ^ 0x736f6d6570736575ull, hashKey[1] ^ 0x646f72616e646f6dull,
                     hashKey[0] ^ 0x6c7967656e657261ull, hashKey[1] ^ 0x7465646279746573ull};
    uint64_t block = (uint64_t{4} << 56) | key; // the last block carries the length
    v[3] ^= block;
    sipRound(v);
    v[0] ^= block;
    v[2] ^= 0xFF;
    sipRound(v);
    sipRound(v);
    sipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A fresh hash key from the kernel's random pool. Should the pool not be ready
// (early at boot), the clocks, the process id and the table's address stand in.
void chooseHashKey(uint64_t (&hashKey)[2], const void* table) {
    if (givenKey.given) {
        hashKey[0] = givenKey.key[0];
        hashKey[1] = givenKey.key[1];
        givenKey.given = false;
        return;
    }
    if (getrandom(hashKey, sizeof hashKey, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof hashKey))
        return;
    timespec wall{}, steady{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &steady);
    uint64_t state = static_cast<uint64_t>(wall.tv_sec) * 1000000007ull ^
                     static_cast<uint64_t>(wall.tv_nsec) ^
                     static_cast<uint64_t>(steady.tv_nsec) << 32 ^
                     static_cast<uint64_t>(getpid()) << 16 ^ reinterpret_cast<uintptr_t>(table);
    hashKey[0] = splitMix(state);
    hashKey[1] = splitMix(state);
}

// ---- the table ----

// The walk asks for one pair's slot up to three times in a row (prefetch,
// lookup, store), so the last hash is kept with the pair and the hash key
// that gave it.
struct LastHash {
    uint32_t key;
    uint64_t hashKey[2];
    uint64_t hash;
    bool known;
};
LastHash lastHash{0, {0, 0}, 0, false};

uint64_t hashOf(const SeenIndex& index, uint32_t key) {
    if (!lastHash.known || lastHash.key != key || lastHash.hashKey[0] != index.hashKey[0] ||
        lastHash.hashKey[1] != index.hashKey[1])
        lastHash =
            LastHash{key, {index.hashKey[0], index.hashKey[1]}, sipHash(key, index.hashKey), true};
    return lastHash.hash;
}

uint32_t homeOf(const SeenIndex& index, uint32_t key) {
    return static_cast<uint32_t>(hashOf(index, key) >> (64 - index.bits));
}

struct Probe {
    uint32_t at;       // the slot that holds the key, or the free slot for it
    uint32_t distance; // slots from the key's home
    bool near;         // such a slot lies within maxSeenProbe of the home
};

Probe probe(const SeenIndex& index, uint32_t key) {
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

bool allocate(SeenIndex& index, uint32_t bits) {
    size_t slots = size_t{1} << bits;
    index.slots = static_cast<uint64_t*>(malloc(slots * sizeof(uint64_t)));
    if (index.slots == nullptr) return false;
    memset(index.slots, 0xFF, slots * sizeof(uint64_t));
    index.bits = bits;
    chooseHashKey(index.hashKey, index.slots);
    return true;
}

bool moveAll(const SeenIndex& from, SeenIndex& to) {
    size_t slots = from.bits == 0 ? 0 : size_t{1} << from.bits;
    for (size_t i = 0; i < slots; ++i)
        if (!isFree(from.slots[i]) && !place(to, from.slots[i])) return false;
    return true;
}

// Moves every pair into a table of 2^bits slots under a fresh hash key. Where
// a pair would lie too far from its home, it tries again one size larger.
bool rebuild(uint32_t bits) {
    for (; bits <= maxBits; ++bits) {
        SeenIndex built;
        if (!allocate(built, bits)) return false;
        if (moveAll(seen, built)) {
            free(seen.slots);
            seen = built;
            return true;
        }
        free(built.slots);
    }
    return false;
}

} // namespace

bool findSeenEvent(uint16_t serviceId, uint16_t eventId, SeenEvent& record) {
    if (seen.bits == 0) return false;
    Probe found = probe(seen, pairKey(serviceId, eventId));
    if (!found.near || isFree(seen.slots[found.at])) return false;
    uint64_t slot = seen.slots[found.at];
    record.tableId = static_cast<uint8_t>(slot >> 8);
    record.version = static_cast<uint8_t>(slot & 0x1F);
    return true;
}

void prefetchSeenEvent(uint16_t serviceId, uint16_t eventId) {
    if (seen.bits == 0) return;
    __builtin_prefetch(seen.slots + homeOf(seen, pairKey(serviceId, eventId)));
}

bool storeSeenEvent(uint16_t serviceId, uint16_t eventId, SeenEvent record) {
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
    if (full && !rebuild(seen.bits == 0 ? initialBits : seen.bits + 1)) return false;
    // A pair that would lie too far away: the same size under another hash key
    // first, then larger tables.
    for (uint32_t bits = seen.bits; !place(seen, word); ++bits)
        if (!rebuild(bits)) return false;
    return true;
}

void resetSeenEvents() {
    free(seen.slots);
    seen = SeenIndex{};
}

uint32_t seenEventCount() {
    return seen.count;
}

uint32_t seenLongestProbe() {
    return seen.longestProbe;
}

void useSeenHashKeyOnce(uint64_t key0, uint64_t key1) {
    givenKey = GivenKey{{key0, key1}, true};
}

uint64_t seenPairHash(uint32_t pair, uint64_t key0, uint64_t key1) {
    const uint64_t key[2] = {key0, key1};
    return sipHash(pair, key);
}
