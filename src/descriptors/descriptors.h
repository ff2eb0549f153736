// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor dispatcher and the descriptor renderers that write the children
// of a programme element.
#pragma once

#include "run/run_context.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdint>
#include <ctime>

// The longest selector (0x10 and its two bytes) and the longest head of a
// character cut at a text's end (three bytes of a four-byte UTF-8 sequence).
constexpr uint32_t selectorRoom = 3;
constexpr uint32_t cutRoom = 3;

// The text of a desc sequence as it continues across its descriptors: the
// language and the selector of its first descriptor's text, and the head of a
// character cut at the end of the text last read, kept until the next
// descriptor's text completes it. The text joined from them is put together in
// the converters' record (joinText).
struct ContinuedText {
    bool started = false;           // a descriptor 0 began the sequence
    uint8_t language[3] = {};       // of descriptor 0
    uint8_t selector[selectorRoom]; // of descriptor 0's text; none for the default table
    uint8_t selectorLength = 0;
    uint8_t number = 0;                // descriptor_number of the text last read
    uint8_t cutSelector[selectorRoom]; // the selector the cut head was read under
    uint8_t cutSelectorLength = 0;
    uint8_t cut[cutRoom];
    uint8_t cutLength = 0;
};

struct EventDetails;

// What the renderers of one event are given: the document's output, the run's
// text converters, the state of the event's desc sequence, kept across the
// descriptors of the description pass, and, while the dispatcher walks the
// event, its details: what the text renderers keep of their texts for the
// passes that write from them (none when a renderer is called on its own).
struct EventRender {
    OutputBuffer& out;
    ConverterCache& texts;
    bool descriptionOpen = false; // a desc element is open
    ContinuedText continued = {};
    EventDetails* details = nullptr;
    bool withCrids = true; // crid, nightjar's own element, is written
    // Inside a desc element: something other than white space was written,
    // and where in the output its text began, so that the element's text has
    // no white space at its ends.
    bool descriptionWritten = false;
    char* descriptionStart = nullptr;
    ShortTextChoice shortText = ShortTextChoice::subTitle; // where the short text goes
    time_t start = 0; // the programme's start, for the dates of its items
};

void renderEventDescriptors(EventRender& render, const uint8_t* loop, int32_t length);

// Whether a short event descriptor of the loop gives a title with a character
// after conversion: an event without one is no programme.
bool hasReadableTitle(ConverterCache& texts, const uint8_t* loop, int32_t length);

// The element a short event descriptor's pass writes from it.
enum class ShortEventElement { title, subTitle };

// The elements a component descriptor's passes write from it, one pass each.
enum class ComponentElement { language, video, audio, subtitles };

// Each renderer is given a descriptor that lies wholly inside its loop, pointing
// at its descriptor_tag.
void writeShortEvent(EventRender& render, const uint8_t* descriptor, ShortEventElement element);
void writeExtendedEvent(EventRender& render, const uint8_t* descriptor);
void writeContentCategories(EventRender& render, const uint8_t* descriptor);
void writeComponent(EventRender& render, const uint8_t* descriptor, ComponentElement element,
                    uint32_t& counter);
void writeContentIdentifiers(EventRender& render, const uint8_t* descriptor);
void writeParentalRatings(EventRender& render, const uint8_t* descriptor);

// The desc sequence of the event, across the descriptors of the description pass.
void beginDescriptionSequence(EventRender& render);
void endDescriptionSequence(EventRender& render);
