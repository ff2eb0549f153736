// SPDX-License-Identifier: GPL-2.0-or-later
// What the text passes gather from one event for the elements written after
// them: credits, date, countries and genre categories from the extended event
// descriptors' items, and episode numbers from the titles, sub-titles and
// descriptions. The text renderers convert each broadcast text once; what the
// later passes need of it is kept here.
#pragma once

#include "run/run_context.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstddef>
#include <cstdint>
#include <ctime>

// What an item of an extended event descriptor gives. The credit roles come
// first, in the order of the XMLTV DTD's credits element.
enum class ItemKind : uint8_t {
    director,
    actor,
    writer,
    adapter,
    producer,
    composer,
    editor,
    presenter,
    commentator,
    guest,
    date,
    country,
    category,
    repeat,        // the programme is a repeat; the text may date the showing before
    age,           // the lowest age the programme is meant for ("15+")
    episodeNumber, // the episode's number ("12", "12/20")
    none,
};

constexpr int creditRoleCount = static_cast<int>(ItemKind::guest) + 1;

constexpr bool isCreditRole(ItemKind kind) {
    return static_cast<int>(kind) < creditRoleCount;
}

// Season, episode and part as the broadcast counts them, from 1; 0 where the
// text does not say. The totals are the number of episodes of the season and
// of parts of the programme.
struct EpisodeNumber {
    uint16_t season = 0;
    uint16_t episode = 0;
    uint16_t episodeTotal = 0;
    uint16_t part = 0;
    uint16_t partTotal = 0;
};

constexpr bool hasNumber(const EpisodeNumber& number) {
    return number.season != 0 || number.episode != 0 || number.part != 0;
}

// One person, country or genre taken from an item: its text (converted and
// escaped, trimmed) and, for countries and genres, the item's language as
// written in a lang attribute; both in the record's item room.
struct GatheredItem {
    ItemKind kind;
    uint8_t languageLength;
    uint16_t languageStart;
    uint16_t start;
    uint16_t length;
};

// Where episode numbers are looked for, in the order they are looked at.
enum EpisodeSource : uint8_t { fromSubTitle, fromTitle, fromDescription, episodeSourceCount };

// One desc element's texts, joined, in the description room.
struct DescriptionText {
    char language[4]; // the two- or three-letter code; empty when longer
    uint16_t start;
    uint16_t length;
    bool hasDigit; // without one, the text names no number
};

// A record of the event in hand, owned by the dispatcher for one event. Only
// the counts are set at the start; the rooms fill as the passes go.
struct EventDetails {
    static constexpr int maxItems = 64;
    static constexpr size_t itemRoomSize = 4096;
    static constexpr int maxDescriptions = 8;
    static constexpr size_t descriptionRoomSize = 8192;

    static constexpr size_t shortTextRoomSize = 2048;

    GatheredItem items[maxItems];
    int itemCount = 0;
    char itemRoom[itemRoomSize];
    size_t itemRoomUsed = 0;
    uint32_t kinds = 0; // the kinds of the items kept, one bit each
    uint16_t year = 0;  // of the first item with a year in range; 0: none

    // The programme's start, for the dates that items give.
    time_t start = 0;
    // From the items: a repeat (shownBefore) and the time it was shown before,
    // when the item dates it (0: undated); the age an item names (0: none).
    bool shownBefore = false;
    time_t shownStart = 0;
    uint8_t age = 0;
    EpisodeNumber itemNumber;
    // From the other descriptors: a parental rating was written; the content
    // descriptor calls the programme a sports event.
    bool ratingWritten = false;
    bool sportsEvent = false;

    // The short event's text as written (converted, escaped, trimmed), with
    // its language, for the free-text details; shortTextAsDesc: it is written
    // as the first desc element instead of a sub-title.
    char shortText[shortTextRoomSize];
    size_t shortTextLength = 0;
    char shortLanguage[4] = {};
    bool shortTextAsDesc = false;

    EpisodeNumber numbers[episodeSourceCount];
    DescriptionText descriptions[maxDescriptions];
    int descriptionCount = 0;
    char descriptionRoom[descriptionRoomSize];
    size_t descriptionRoomUsed = 0;
    bool descriptionOpen = false; // the last description text may still grow
};

// ---- gathering (event_items.cpp, episode_num.cpp) ----

// The language whose item names a descriptor's items are looked up in, from
// the text of languageCode; noItemNames when the table has none for it.
constexpr uint32_t noItemNames = 0xFFFFFFFF;
uint32_t itemNamesOf(const char* language);
// What the item with this description gives among those names. label is the
// converted item description.
ItemKind itemKindOf(uint32_t names, const XmlText& label);
// Keeps what an item's converted text gives for its kind.
void gatherItem(EventDetails& details, ItemKind kind, const char* language, const XmlText& value);

// A title or sub-title as written (converted, escaped, trimmed; length bytes,
// not NUL-terminated): looked at for an episode number at once, unless one was
// found in an earlier text of the same source.
void gatherEpisodeText(EventDetails& details, EpisodeSource source, const char* language,
                       const char* text, size_t length);
// The texts of one desc element, piece by piece, with the language of the
// descriptor that opens the element; the desc element's end closes it. A piece
// cut at its descriptor's end drops the element's texts.
void openDescriptionText(EventDetails& details, const char* language);
void gatherDescriptionText(EventDetails& details, const XmlText& text, bool cut);
void closeDescriptionText(EventDetails& details);

// Whether the short text is written as the first desc: with the choice
// automatic, one of over 80 characters or with a sentence end before its last
// 10 characters.
bool shortTextIsDescription(ShortTextChoice choice, const char* text, size_t length);
// Keeps the short text for the free-text details (and for its desc element).
void keepShortText(EventDetails& details, const char* language, const char* text, size_t length);

// Credits, a year and countries from the short text and the descriptions, in
// the labelled forms of their language; what the items gave wins: a role,
// the date or the countries that an item gave are not taken from the texts.
void gatherTextDetails(EventDetails& details);

// For the free-text details: a person kept as the items keep one (without a
// closing "and others"; nothing when that is all), and the year of a text of
// four digits (0 when it is none or out of range).
void keepPersonText(EventDetails& details, ItemKind role, const char* text, size_t length);
bool isOthersText(const char* text, size_t length);
uint16_t yearOfText(const char* text, size_t length);
// Keeps a country in the language given, once.
void keepCountryText(EventDetails& details, const char* language, const char* text, size_t length);

// ---- the writers of the later passes ----

void writeCredits(OutputBuffer& out, const EventDetails& details);
void writeDate(OutputBuffer& out, const EventDetails& details);
void writeItemCategories(OutputBuffer& out, const EventDetails& details);
void writeCountries(OutputBuffer& out, const EventDetails& details);
void writeEpisodeNumbers(OutputBuffer& out, const EventDetails& details);
void writePreviouslyShown(OutputBuffer& out, const EventDetails& details);
void writeAgeRating(OutputBuffer& out, const EventDetails& details);

// ---- for tests ----

// The episode number that a text of a source gives in a language, as the
// writer looks for it: the first season or episode and the first part the text
// names.
EpisodeNumber findEpisodeNumber(const char* text, size_t length, const char* language,
                                EpisodeSource source);
