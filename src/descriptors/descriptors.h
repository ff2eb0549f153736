// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor dispatcher and the descriptor renderers that write the children
// of a programme element.
#pragma once

#include <cstdint>

void renderEventDescriptors(const uint8_t* loop, int32_t length);

// Each renderer is given a descriptor that lies wholly inside its loop, pointing
// at its descriptor_tag.
void parseEventDescription(const uint8_t* descriptor, int mode);
void parseLongEventDescription(const uint8_t* descriptor);
void parseContentDescription(const uint8_t* descriptor);
void parseComponentDescription(const uint8_t* descriptor, int mode, uint32_t& counter);
void parseContentIdentifierDescription(const uint8_t* descriptor);
void parseRatingDescription(const uint8_t* descriptor);

// The state of one event's desc sequence, kept across the descriptors of pass 2.
void beginDescriptionSequence();
void endDescriptionSequence();
