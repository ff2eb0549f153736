// Placeholder renderers for the event texts, until the real ones land.
#include "descriptors/descriptors.h"

void parseEventDescription(const uint8_t*, int) {}
void parseLongEventDescription(const uint8_t*) {}
void beginDescriptionSequence() {}
void endDescriptionSequence() {}
