// Placeholder component renderer, until the real one lands.
#include "descriptors/descriptors.h"

void parseComponentDescription(const uint8_t*, int, uint32_t&) {}
