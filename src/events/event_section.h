// The event section parser: walks the events of a sound EIT section, suppresses
// repeats and writes one programme element per new event with a title.
#pragma once

#include <cstddef>
#include <cstdint>

void parseEventSection(const uint8_t* section, int32_t length);
bool hasEventTitle(const uint8_t* loop, int32_t length);

// Forgets every event seen so far (for tests and fuzzing: one run per input).
void resetSeenEvents();
