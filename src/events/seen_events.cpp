// The seen-event index: an open-addressing hash table keyed by the 32-bit pair of
// service_id and event_id, each slot holding the key and the version byte in one
// 64-bit word, so a lookup touches one cache line. A lookup costs O(1), each pair
// takes a few bytes, and the index lives for the whole run.
#include "events/seen_events.h"

#include <cstdlib>

namespace {

// A slot is key << 8 | version. Versions are 5-bit, so a version byte of 0xFF
// marks a free slot.
constexpr uint64_t emptySlot = 0xFF;
constexpr uint32_t initialBits = 12;

struct SeenIndex {
    uint64_t* slots = nullptr;
    uint32_t bits = 0;
    uint32_t count = 0;
};

SeenIndex seen;

uint32_t pairKey(uint16_t serviceId, uint16_t eventId) {
    return (static_cast<uint32_t>(serviceId) << 16) | eventId;
}

bool isFree(uint64_t slot) {
    return (slot & 0xFF) == emptySlot;
}
uint32_t keyOf(uint64_t slot) {
    return static_cast<uint32_t>(slot >> 8);
}

uint32_t homeOf(uint32_t key, uint32_t bits) {
    return (key * 0x9E3779B1u) >> (32 - bits);
}

// The slot that holds the key, or the free slot where it belongs.
uint32_t probe(const SeenIndex& index, uint32_t key) {
    uint32_t mask = (1u << index.bits) - 1;
    uint32_t at = homeOf(key, index.bits);
    while (!isFree(index.slots[at]) && keyOf(index.slots[at]) != key)
        at = (at + 1) & mask;
    return at;
}

bool allocate(SeenIndex& index, uint32_t bits) {
    size_t slots = size_t{1} << bits;
    index.slots = static_cast<uint64_t*>(malloc(slots * sizeof(uint64_t)));
    if (index.slots == nullptr) return false;
    for (size_t i = 0; i < slots; ++i)
        index.slots[i] = emptySlot;
    index.bits = bits;
    index.count = 0;
    return true;
}

// Doubles the table, keeping it at most half full.
bool grow() {
    SeenIndex larger;
    if (!allocate(larger, seen.bits == 0 ? initialBits : seen.bits + 1)) return false;
    uint32_t slots = seen.bits == 0 ? 0 : 1u << seen.bits;
    for (uint32_t i = 0; i < slots; ++i)
        if (!isFree(seen.slots[i]))
            larger.slots[probe(larger, keyOf(seen.slots[i]))] = seen.slots[i];
    larger.count = seen.count;
    free(seen.slots);
    seen = larger;
    return true;
}

} // namespace

int32_t findSeenVersion(uint16_t serviceId, uint16_t eventId) {
    if (seen.bits == 0) return -1;
    uint64_t slot = seen.slots[probe(seen, pairKey(serviceId, eventId))];
    return isFree(slot) ? -1 : static_cast<int32_t>(slot & 0xFF);
}

void prefetchSeenVersion(uint16_t serviceId, uint16_t eventId) {
    if (seen.bits == 0) return;
    __builtin_prefetch(seen.slots + homeOf(pairKey(serviceId, eventId), seen.bits));
}

bool storeSeenVersion(uint16_t serviceId, uint16_t eventId, uint8_t version) {
    if (seen.bits == 0 || 2 * (seen.count + 1) > (1u << seen.bits)) {
        if (seen.bits >= 31 || !grow()) return false;
    }
    uint32_t key = pairKey(serviceId, eventId);
    uint32_t at = probe(seen, key);
    if (isFree(seen.slots[at])) seen.count += 1;
    seen.slots[at] = (static_cast<uint64_t>(key) << 8) | (version & 0x1F);
    return true;
}

void resetSeenEvents() {
    free(seen.slots);
    seen = SeenIndex{};
}

uint32_t seenEventCount() {
    return seen.count;
}
