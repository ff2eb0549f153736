// SPDX-License-Identifier: GPL-2.0-or-later
// The seen-event index: one record per (service_id, event_id) pair ever taken,
// with the table_id and version_number of the section it was last taken from.
#pragma once

#include <cstdint>

struct SeenEvent {
    uint8_t tableId;
    uint8_t version; // 0 to 31
};

// True when the pair is recorded; its record is given back.
bool findSeenEvent(uint16_t serviceId, uint16_t eventId, SeenEvent& record);
// Records a new pair or replaces a known pair's record. False when memory for
// the index cannot be obtained.
bool storeSeenEvent(uint16_t serviceId, uint16_t eventId, SeenEvent record);
// Starts loading the pair's slot into the cache, for a lookup soon after; it
// reads nothing and changes nothing.
void prefetchSeenEvent(uint16_t serviceId, uint16_t eventId);
// Forgets every pair.
void resetSeenEvents();
// How many pairs are recorded.
uint32_t seenEventCount();
// The longest distance, in slots, between a recorded pair and the slot its hash
// names. No pair ever lies further than maxSeenProbe from it.
uint32_t seenLongestProbe();
constexpr uint32_t maxSeenProbe = 128;

// For tests: the next table built takes the words of its hash from this seed
// instead of the kernel's random pool.
void useSeenHashSeedOnce(uint64_t seed);
// The hash of the pair (service_id << 16 | event_id) under the words a seed
// gives; a table of 2^bits slots takes its top bits as the pair's home.
uint64_t seenPairHash(uint32_t pair, uint64_t seed);
