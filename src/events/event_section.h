// The event section parser: walks the events of a sound EIT section, suppresses
// repeats and writes one programme element per new event with a title.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/run_context.h"

struct EventWalk {
    int32_t newEvents = 0;
    int32_t writtenUpdates = 0;
    bool outOfMemory = false;
};

EventWalk parseEventSection(const uint8_t* section, int32_t length, const RunSettings& settings,
                            RunCounters& counters);
bool hasEventTitle(const uint8_t* loop, int32_t length);

// Forgets every event seen so far (for tests and fuzzing: one run per input).
void resetSeenEvents();
