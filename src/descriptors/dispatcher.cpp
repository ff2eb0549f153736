// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor pass dispatcher: walks an event's descriptor loop pass by pass,
// handing each descriptor to the renderer that its tag and the pass name, so the
// pass, not the broadcast order, fixes the order of a programme's children.
// Some passes write, from the event's details, what the text passes gathered.
#include "descriptors/descriptors.h"

#include "bytes/byte_view.h"
#include "details/event_details.h"

#include <array>
#include <cstdio>

namespace {

// The passes, in the order the XMLTV DTD gives a programme's children; each is
// named for the element it writes first.
enum class Pass : uint8_t {
    title,
    subTitle,
    desc,
    credits, // then date, from the details
    category,
    itemCategory, // the categories of the genre items
    language,
    country,
    episodeNum,
    video, // and crid, in the loop's order
    audio, // then previously-shown, from the details
    subtitles,
    rating, // the parental ratings, then the rating of an age item
    count,
};

constexpr int passCount = static_cast<int>(Pass::count);

constexpr int passIndex(Pass pass) {
    return static_cast<int>(pass);
}

// One handler form for every renderer, each named for the element it writes;
// the counter is the pass's component count.
using Handler = void (*)(EventRender& render, const uint8_t* descriptor, uint32_t& counter);

void titleHandler(EventRender& r, const uint8_t* d, uint32_t&) {
    writeShortEvent(r, d, ShortEventElement::title);
}
void subTitleHandler(EventRender& r, const uint8_t* d, uint32_t&) {
    writeShortEvent(r, d, ShortEventElement::subTitle);
}
void descHandler(EventRender& r, const uint8_t* d, uint32_t&) {
    writeExtendedEvent(r, d);
}
void categoryHandler(EventRender& r, const uint8_t* d, uint32_t&) {
    writeContentCategories(r, d);
}
void languageHandler(EventRender& r, const uint8_t* d, uint32_t& c) {
    writeComponent(r, d, ComponentElement::language, c);
}
void videoHandler(EventRender& r, const uint8_t* d, uint32_t& c) {
    writeComponent(r, d, ComponentElement::video, c);
}
void audioHandler(EventRender& r, const uint8_t* d, uint32_t& c) {
    writeComponent(r, d, ComponentElement::audio, c);
}
void subtitlesHandler(EventRender& r, const uint8_t* d, uint32_t& c) {
    writeComponent(r, d, ComponentElement::subtitles, c);
}
void cridHandler(EventRender& r, const uint8_t* d, uint32_t&) {
    if (r.withCrids) writeContentIdentifiers(r, d);
}
void ratingHandler(EventRender& r, const uint8_t* d, uint32_t&) {
    writeParentalRatings(r, d);
}

// "\t<!--Unknown_Please_Report ID=\"%x\" Len=\"%d\" -->\n"
void writeUnknownDescriptor(EventRender& r, const uint8_t* d, uint32_t&) {
    char hex[3];
    snprintf(hex, sizeof hex, "%x", d[0]);
    writeLiteral(r.out, "\t<!--Unknown_Please_Report ID=\"");
    writeText(r.out, hex);
    writeLiteral(r.out, "\" Len=\"");
    writeDecimal(r.out, d[1]);
    writeLiteral(r.out, "\" -->\n");
}

struct PassRule {
    uint8_t tag;
    Pass pass;
    Handler handler;
};

constexpr PassRule passRules[] = {
    {0x4D, Pass::title, titleHandler}, // short_event_descriptor
    {0x4D, Pass::subTitle, subTitleHandler},
    {0x4E, Pass::desc, descHandler},         // extended_event_descriptor
    {0x54, Pass::category, categoryHandler}, // content_descriptor
    {0x50, Pass::language, languageHandler}, // component_descriptor
    {0x50, Pass::video, videoHandler},
    {0x50, Pass::audio, audioHandler},
    {0x50, Pass::subtitles, subtitlesHandler},
    {0x76, Pass::video, cridHandler},    // content_identifier_descriptor
    {0x55, Pass::rating, ratingHandler}, // parental_rating_descriptor: after every subtitles
};

// The passes that write from the event's details, once per event, where the
// XMLTV DTD puts their elements: credits and date after the descs, the genre
// items' categories after those of the content descriptor, country after
// language, episode-num before video, previously-shown after audio, and the
// rating of an age item after those of the parental rating descriptors.
struct DetailsRule {
    Pass pass;
    void (*write)(OutputBuffer& out, const EventDetails& details);
};

constexpr DetailsRule detailsRules[] = {
    {Pass::credits, writeCredits},
    {Pass::credits, writeDate},
    {Pass::itemCategory, writeItemCategories},
    {Pass::country, writeCountries},
    {Pass::episodeNum, writeEpisodeNumbers},
    {Pass::audio, writePreviouslyShown},
    {Pass::rating, writeAgeRating},
};

// Known descriptors that nothing is written for: time_shifted_event,
// stream_identifier, CA_identifier, multilingual_component, private_data_specifier,
// data_broadcast, PDC, and the user-defined 0x81 to 0x86 (and 0x00).
constexpr uint8_t silentTags[] = {0x00, 0x4F, 0x52, 0x53, 0x5E, 0x5F, 0x64,
                                  0x69, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86};

using PassTable = std::array<std::array<Handler, 256>, passCount>;

constexpr bool isKnownTag(uint8_t tag) {
    for (const PassRule& rule : passRules)
        if (rule.tag == tag) return true;
    for (uint8_t silent : silentTags)
        if (silent == tag) return true;
    return false;
}

constexpr PassTable makePassTable() {
    PassTable table{};
    for (int tag = 0; tag < 256; ++tag)
        if (!isKnownTag(static_cast<uint8_t>(tag)))
            table[passIndex(Pass::title)][tag] = writeUnknownDescriptor;
    for (const PassRule& rule : passRules)
        table[passIndex(rule.pass)][rule.tag] = rule.handler;
    return table;
}

constexpr PassTable passTable = makePassTable();

// The passes, one bit each, in which a tag has something to do.
using PassSet = uint16_t;
static_assert(passCount <= 16, "a pass set holds one bit per pass");

constexpr std::array<PassSet, 256> makeTagPasses() {
    std::array<PassSet, 256> passes{};
    for (int pass = 0; pass < passCount; ++pass)
        for (int tag = 0; tag < 256; ++tag)
            if (passTable[pass][tag] != nullptr) passes[tag] |= static_cast<PassSet>(1u << pass);
    return passes;
}

constexpr std::array<PassSet, 256> tagPasses = makeTagPasses();

// One pass over the loop. A descriptor that runs past the loop, or a tag on the
// loop's last byte, ends the pass: it is not handed on. Gives back the passes
// that the descriptors walked have something to do in.
PassSet walkPass(EventRender& render, const std::array<Handler, 256>& handlers, ByteView loop) {
    uint32_t counter = 0;
    PassSet needed = 0;
    while (loop.left >= 2) {
        const uint8_t* descriptor = loop.data;
        size_t length = descriptor[1];
        if (length > loop.left - 2) break;
        needed |= tagPasses[descriptor[0]];
        if (Handler handler = handlers[descriptor[0]]) handler(render, descriptor, counter);
        skipBytes(loop, 2 + length);
    }
    return needed;
}

constexpr PassSet makeDetailsPasses() {
    PassSet passes = 0;
    for (const DetailsRule& rule : detailsRules)
        passes |= static_cast<PassSet>(1u << passIndex(rule.pass));
    return passes;
}

constexpr PassSet detailsPasses = makeDetailsPasses();

void writeDetails(OutputBuffer& out, Pass pass, const EventDetails& details) {
    if ((detailsPasses & (1u << passIndex(pass))) == 0) return;
    for (const DetailsRule& rule : detailsRules)
        if (rule.pass == pass) rule.write(out, details);
}

} // namespace

// Every pass walks the same descriptors, so the first pass tells which later
// passes have nothing to do; those are left out.
void renderEventDescriptors(EventRender& render, const uint8_t* loop, int32_t length) {
    ByteView view = viewOf(loop, length < 0 ? 0 : static_cast<size_t>(length));
    EventDetails details; // its counts start at 0; its rooms are not cleared
    details.start = render.start;
    render.details = &details;
    PassSet needed = walkPass(render, passTable[passIndex(Pass::title)], view);
    for (int index = passIndex(Pass::title) + 1; index < passCount; ++index) {
        Pass pass = static_cast<Pass>(index);
        if (pass == Pass::desc) beginDescriptionSequence(render);
        if (needed & (1u << index)) walkPass(render, passTable[index], view);
        if (pass == Pass::desc) {
            endDescriptionSequence(render);
            gatherTextDetails(details);
        }
        writeDetails(render.out, pass, details);
    }
    render.details = nullptr; // the details end with the event
}
