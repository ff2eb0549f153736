// The seen-event index: an open-addressing hash table keyed by the 32-bit pair of
// service_id and event_id, with the version byte stored beside each key. A lookup
// costs O(1), and each pair takes a few bytes; the index lives for the whole run.
#include "events/seen_events.h"

#include <cstdlib>

namespace {

constexpr uint8_t emptySlot = 0xFF; // versions are 5-bit, so 0xFF marks a free slot
constexpr uint32_t initialBits = 12;

struct SeenIndex {
    uint32_t* keys = nullptr;
    uint8_t* versions = nullptr;
    uint32_t bits = 0;
    uint32_t count = 0;
};

SeenIndex seen;

uint32_t pairKey(uint16_t serviceId, uint16_t eventId) {
    return (static_cast<uint32_t>(serviceId) << 16) | eventId;
}

uint32_t slotOf(uint32_t key, uint32_t bits) { return (key * 0x9E3779B1u) >> (32 - bits); }

// The slot that holds the key, or the free slot where it belongs.
uint32_t probe(const SeenIndex& index, uint32_t key) {
    uint32_t mask = (1u << index.bits) - 1;
    uint32_t slot = slotOf(key, index.bits);
    while (index.versions[slot] != emptySlot && index.keys[slot] != key) slot = (slot + 1) & mask;
    return slot;
}

bool allocate(SeenIndex& index, uint32_t bits) {
    size_t slots = size_t{1} << bits;
    index.keys = static_cast<uint32_t*>(malloc(slots * sizeof(uint32_t)));
    index.versions = static_cast<uint8_t*>(malloc(slots));
    if (index.keys == nullptr || index.versions == nullptr) {
        free(index.keys);
        free(index.versions);
        return false;
    }
    for (size_t i = 0; i < slots; ++i) index.versions[i] = emptySlot;
    index.bits = bits;
    index.count = 0;
    return true;
}

// Doubles the table, keeping it at most half full.
bool grow() {
    SeenIndex larger;
    if (!allocate(larger, seen.bits == 0 ? initialBits : seen.bits + 1)) return false;
    uint32_t slots = seen.bits == 0 ? 0 : 1u << seen.bits;
    for (uint32_t i = 0; i < slots; ++i) {
        if (seen.versions[i] == emptySlot) continue;
        uint32_t slot = probe(larger, seen.keys[i]);
        larger.keys[slot] = seen.keys[i];
        larger.versions[slot] = seen.versions[i];
    }
    larger.count = seen.count;
    free(seen.keys);
    free(seen.versions);
    seen = larger;
    return true;
}

} // namespace

int32_t findSeenVersion(uint16_t serviceId, uint16_t eventId) {
    if (seen.bits == 0) return -1;
    uint8_t version = seen.versions[probe(seen, pairKey(serviceId, eventId))];
    return version == emptySlot ? -1 : version;
}

bool storeSeenVersion(uint16_t serviceId, uint16_t eventId, uint8_t version) {
    if (seen.bits == 0 || 2 * (seen.count + 1) > (1u << seen.bits)) {
        if (seen.bits >= 31 || !grow()) return false;
    }
    uint32_t key = pairKey(serviceId, eventId);
    uint32_t slot = probe(seen, key);
    if (seen.versions[slot] == emptySlot) seen.count += 1;
    seen.keys[slot] = key;
    seen.versions[slot] = version & 0x1F;
    return true;
}

void resetSeenEvents() {
    free(seen.keys);
    free(seen.versions);
    seen = SeenIndex{};
}

uint32_t seenEventCount() { return seen.count; }
