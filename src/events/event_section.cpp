// The event section parser: walks the events of a sound EIT section.
#include "events/event_section.h"

void parseEventSection(const uint8_t*, int32_t) {}

bool hasEventTitle(const uint8_t*, int32_t) { return false; }

void resetSeenEvents() {}
