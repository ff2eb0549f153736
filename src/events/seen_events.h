// The seen-event index: one record per (service_id, event_id) pair ever taken,
// with the version_number last taken for it.
#pragma once

#include <cstdint>

// The version stored for the pair, or -1 when the pair has not been seen.
int32_t findSeenVersion(uint16_t serviceId, uint16_t eventId);
// Records a new pair or raises a known pair's version. False when memory for the
// index cannot be obtained.
bool storeSeenVersion(uint16_t serviceId, uint16_t eventId, uint8_t version);
// Starts loading the pair's slot into the cache, for a lookup soon after; it
// reads nothing and changes nothing.
void prefetchSeenVersion(uint16_t serviceId, uint16_t eventId);
// Forgets every pair.
void resetSeenEvents();
// How many pairs are recorded.
uint32_t seenEventCount();
