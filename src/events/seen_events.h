// SPDX-License-Identifier: GPL-2.0-or-later
// The seen-event index: one record per (service_id, event_id) pair ever taken,
// with the table_id and version_number of the section it was last taken from.
#pragma once

#include <cstddef>
#include <cstdint>

struct SeenEvent {
    uint8_t tableId;
    uint8_t version; // 0 to 31
};

// The hash of a pair takes four tables of 256 words.
constexpr size_t seenHashWords = 4 * 256;

// The run's index. A fresh record holds no pair and no table; freeSeenEvents
// gives back its memory. With seeded set, the next table built takes the words
// of its hash from seed instead of the kernel's random pool (for tests).
struct SeenIndex {
    uint64_t* slots = nullptr; // 2^bits slots, then the seenHashWords words of the hash
    const uint64_t* mix = nullptr;
    uint32_t bits = 0;
    uint32_t count = 0;
    uint32_t longestProbe = 0;
    bool seeded = false;
    uint64_t seed = 0;
};

// True when the pair is recorded; its record is given back.
bool findSeenEvent(const SeenIndex& index, uint16_t serviceId, uint16_t eventId, SeenEvent& record);
// Records a new pair or replaces a known pair's record. False when memory for
// the index cannot be obtained.
bool storeSeenEvent(SeenIndex& index, uint16_t serviceId, uint16_t eventId, SeenEvent record);
// Starts loading the pair's slot into the cache, for a lookup soon after; it
// reads nothing and changes nothing.
void prefetchSeenEvent(const SeenIndex& index, uint16_t serviceId, uint16_t eventId);
// Forgets every pair and gives back the memory.
void freeSeenEvents(SeenIndex& index);
// The longest distance, in slots, between a recorded pair and the slot its hash
// names (index.longestProbe). No pair ever lies further than maxSeenProbe from it.
constexpr uint32_t maxSeenProbe = 128;

// The words of the hash that a seed gives, and the hash of the pair
// (service_id << 16 | event_id) under them; a table of 2^bits slots takes its
// top bits as the pair's home.
void fillSeenHashWords(uint64_t (&words)[seenHashWords], uint64_t seed);
uint64_t seenPairHash(const uint64_t (&words)[seenHashWords], uint32_t pair);
