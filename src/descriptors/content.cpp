// Placeholder content, rating and CRID renderers, until the real ones land.
#include "descriptors/descriptors.h"

void parseContentDescription(const uint8_t*) {}
void parseContentIdentifierDescription(const uint8_t*) {}
void parseRatingDescription(const uint8_t*) {}
