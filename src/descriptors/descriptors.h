// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor dispatcher and the descriptor renderers that write the children
// of a programme element.
#pragma once

#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdint>

// What the renderers of one event are given: the document's output, the run's
// text converters, and the state of the event's desc sequence, kept across the
// descriptors of the description pass.
struct EventRender {
    OutputBuffer& out;
    ConverterCache& texts;
    bool descriptionOpen = false; // a desc element is open
};

void renderEventDescriptors(EventRender& render, const uint8_t* loop, int32_t length);

// Each renderer is given a descriptor that lies wholly inside its loop, pointing
// at its descriptor_tag.
void parseEventDescription(EventRender& render, const uint8_t* descriptor, int mode);
void parseLongEventDescription(EventRender& render, const uint8_t* descriptor);
void parseContentDescription(EventRender& render, const uint8_t* descriptor);
void parseComponentDescription(EventRender& render, const uint8_t* descriptor, int mode,
                               uint32_t& counter);
void parseContentIdentifierDescription(EventRender& render, const uint8_t* descriptor);
void parseRatingDescription(EventRender& render, const uint8_t* descriptor);

// The desc sequence of the event, across the descriptors of the description pass.
void beginDescriptionSequence(EventRender& render);
void endDescriptionSequence(EventRender& render);
