// The descriptor pass dispatcher.
#include "descriptors/descriptors.h"

void renderEventDescriptors(const uint8_t*, int32_t) {}
