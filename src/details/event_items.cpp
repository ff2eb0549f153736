// SPDX-License-Identifier: GPL-2.0-or-later
// The items of the extended event descriptors as XMLTV elements: the lookup of
// an item description in its language, the split of a list of people, and the
// writers of credits, date, the genre categories and country.
#include "details/event_details.h"

#include "bytes/civil_date.h"

#include "details/detail_tables.h"

#include "text/output.h"
#include "text/utf8_fold.h"
#include "text/xml_entities.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

// An item is looked up by its description, without case and trimmed of spaces
// and a closing colon, among the names of the descriptor's language only: the
// same word can name different things in two languages. A language without a
// name in the table gives nothing. The item's text is then taken whole, never
// cut: an item whose text runs past the descriptor is left out, and one that
// does not fit the record's room too.

namespace {

using namespace detailTables;

// ---- the lookup: (language, folded name) hashes in open addressing ----

constexpr uint32_t hashStep(uint32_t hash, uint32_t value) {
    return (hash ^ value) * 16777619u;
}

// Over the language and the name's folded code points; plain ASCII, the
// common case, is folded on the spot.
constexpr uint32_t nameHash(uint32_t language, const char* name, size_t length) {
    uint32_t hash = hashStep(2166136261u, language);
    for (size_t at = 0; at < length;) {
        uint8_t byte = static_cast<uint8_t>(name[at]);
        uint32_t point = byte >= 'A' && byte <= 'Z' ? byte + 32u : byte;
        if (byte < 0x80)
            at += 1;
        else
            point = foldCase(takeCodePoint(name, length, at));
        hash = hashStep(hash, point);
    }
    return hash;
}

constexpr size_t itemNameCount = std::size(itemNames);
constexpr auto itemNameKeys = languageKeysOf(itemNames);
constexpr auto aliasKeys = languageKeysOf(languageAliases);
constexpr auto joiningKeys = languageKeysOf(joiningWords);

// An open-addressing table of the rows by hash, at most half full: a lookup
// takes the slot of its hash and the few after it up to an empty one.
constexpr size_t nameSlotCount = std::bit_ceil(itemNameCount * 2);

struct NameSlot {
    uint32_t hash = 0;
    uint16_t row = 0xFFFF; // 0xFFFF: empty
};

constexpr uint16_t emptySlot = 0xFFFF;

constexpr std::array<uint32_t, itemNameCount> makeNameHashes() {
    std::array<uint32_t, itemNameCount> hashes{};
    for (size_t row = 0; row < itemNameCount; ++row) {
        const ItemName& item = itemNames[row];
        hashes[row] = nameHash(itemNameKeys[row], item.name.data(), item.name.size());
    }
    return hashes;
}

constexpr std::array<uint32_t, itemNameCount> nameHashes = makeNameHashes();

constexpr std::array<NameSlot, nameSlotCount> makeNameSlots() {
    std::array<NameSlot, nameSlotCount> slots{};
    for (size_t row = 0; row < itemNameCount; ++row) {
        uint32_t hash = nameHashes[row];
        size_t at = hash % nameSlotCount;
        while (slots[at].row != emptySlot)
            at = (at + 1) % nameSlotCount;
        slots[at] = {hash, static_cast<uint16_t>(row)};
    }
    return slots;
}

constexpr std::array<NameSlot, nameSlotCount> nameSlots = makeNameSlots();

// No two rows share a hash, so no language lists a name twice, and a slot with
// the hash names the one row that can match.
constexpr bool hashesAreDistinct() {
    for (size_t a = 0; a < itemNameCount; ++a)
        for (size_t b = a + 1; b < itemNameCount; ++b)
            if (nameHashes[a] == nameHashes[b]) return false;
    return true;
}
static_assert(hashesAreDistinct(), "two item names of a language are the same, or collide");

// The row whose hash this is, or emptySlot.
uint16_t rowOfHash(uint32_t hash) {
    for (size_t at = hash % nameSlotCount;; at = (at + 1) % nameSlotCount)
        if (nameSlots[at].row == emptySlot || nameSlots[at].hash == hash) return nameSlots[at].row;
}

constexpr uint32_t kindBit(ItemKind kind) {
    return 1u << static_cast<int>(kind);
}

constexpr uint32_t creditBits = (1u << creditRoleCount) - 1;

// ---- pieces of text ----

struct Piece {
    const char* text;
    size_t length;
};

// Small and called for every name: kept inline.
[[gnu::always_inline]] inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[gnu::always_inline]] inline Piece trimmed(Piece piece) {
    while (piece.length > 0 && isSpace(piece.text[0])) {
        ++piece.text;
        --piece.length;
    }
    while (piece.length > 0 && isSpace(piece.text[piece.length - 1]))
        --piece.length;
    return piece;
}

// An item description as its name: trimmed, and without a closing colon.
Piece nameOf(const XmlText& label) {
    Piece name = trimmed({label.text, label.length});
    if (name.length > 0 && name.text[name.length - 1] == ':') --name.length;
    return trimmed(name);
}

// The languages that the table has names in, one bit per two-letter code.
constexpr int twoLetterIndex(uint32_t key) {
    uint32_t first = key & 0xFF;
    uint32_t second = key >> 8 & 0xFF;
    if ((key >> 16) != 0 || first < 'a' || first > 'z' || second < 'a' || second > 'z') return -1;
    return static_cast<int>((first - 'a') * 26 + (second - 'a'));
}

using LanguageSet = std::array<uint64_t, (26 * 26 + 63) / 64>;

constexpr LanguageSet makeNameLanguages() {
    LanguageSet languages{};
    for (uint32_t key : itemNameKeys) {
        int index = twoLetterIndex(key);
        if (index >= 0) languages[index / 64] |= uint64_t{1} << (index % 64);
    }
    return languages;
}

constexpr LanguageSet nameLanguages = makeNameLanguages();

constexpr bool everyNameLanguageHasTwoLetters() {
    for (uint32_t key : itemNameKeys)
        if (twoLetterIndex(key) < 0) return false;
    return true;
}
static_assert(everyNameLanguageHasTwoLetters(), "item names are listed under two-letter codes");

bool hasLetter(Piece piece) {
    return escapedTextHasLetter(piece.text, piece.length);
}

// ---- the record's item room ----

// Copies the text into the item room; false when it does not fit.
bool keepText(EventDetails& details, Piece text, uint16_t& start) {
    if (text.length > EventDetails::itemRoomSize - details.itemRoomUsed) return false;
    if (text.length > 0) memcpy(details.itemRoom + details.itemRoomUsed, text.text, text.length);
    start = static_cast<uint16_t>(details.itemRoomUsed);
    details.itemRoomUsed += text.length;
    return true;
}

Piece itemText(const EventDetails& details, const GatheredItem& item) {
    return {details.itemRoom + item.start, item.length};
}

Piece itemLanguage(const EventDetails& details, const GatheredItem& item) {
    return {details.itemRoom + item.languageStart, item.languageLength};
}

bool sameItem(const EventDetails& details, const GatheredItem& item, ItemKind kind, Piece text,
              Piece language) {
    Piece kept = itemText(details, item);
    Piece keptLanguage = itemLanguage(details, item);
    return item.kind == kind && kept.length == text.length &&
           keptLanguage.length == language.length &&
           memcmp(kept.text, text.text, text.length) == 0 &&
           (language.length == 0 || memcmp(keptLanguage.text, language.text, language.length) == 0);
}

// Keeps one person, country or genre, once per kind (and language): two
// descriptors of one event often repeat the same names.
void keepItem(EventDetails& details, ItemKind kind, Piece text, Piece language) {
    if (text.length == 0 || details.itemCount == EventDetails::maxItems) return;
    for (int at = 0; at < details.itemCount; ++at)
        if (sameItem(details, details.items[at], kind, text, language)) return;
    size_t used = details.itemRoomUsed;
    GatheredItem item{kind, static_cast<uint8_t>(language.length), 0, 0,
                      static_cast<uint16_t>(text.length)};
    if (!keepText(details, language, item.languageStart) || !keepText(details, text, item.start)) {
        details.itemRoomUsed = used;
        return;
    }
    details.items[details.itemCount++] = item;
    details.kinds |= kindBit(kind);
}

// ---- a list of people ----

// The word that joins two people in the language, or an empty one.
Piece joiningWordOf(const char* language) {
    uint32_t key = languageKeyOf(language);
    for (size_t at = 0; at < std::size(joiningWords); ++at)
        if (key == joiningKeys[at])
            return {joiningWords[at].word.data(), joiningWords[at].word.size()};
    return {"", 0};
}

// The length of the joining word that starts at text[at] (a space, the word,
// a space), or 0.
size_t joiningWordAt(Piece text, size_t at, Piece word) {
    if (word.length == 0 || text.text[at] != ' ' || at + word.length + 2 > text.length) return 0;
    for (size_t next = 0; next < word.length; ++next)
        if (text.text[at + 1 + next] != word.text[next]) return 0;
    return text.text[at + 1 + word.length] == ' ' ? word.length + 2 : 0;
}

// The last bytes of the texts of notPeople: a name that ends otherwise (most
// do) needs no comparison.
constexpr std::array<bool, 256> makeOthersEndings() {
    std::array<bool, 256> endings{};
    for (std::string_view others : notPeople)
        endings[static_cast<uint8_t>(others.back())] = true;
    return endings;
}

constexpr std::array<bool, 256> othersEndings = makeOthersEndings();

// A person's name without a closing "and others", or nothing when that is all.
Piece withoutOthers(Piece person) {
    if (person.length == 0 || !othersEndings[static_cast<uint8_t>(person.text[person.length - 1])])
        return person;
    for (std::string_view others : notPeople) {
        size_t length = others.size();
        if (person.length < length || person.text[person.length - 1] != others.back() ||
            memcmp(person.text + person.length - length, others.data(), length) != 0)
            continue;
        if (person.length == length) return {person.text, 0};
        if (person.text[person.length - length - 1] == ' ')
            return trimmed({person.text, person.length - length - 1});
    }
    return person;
}

void keepPerson(EventDetails& details, ItemKind role, Piece person) {
    person = withoutOthers(trimmed(person));
    if (hasLetter(person)) keepItem(details, role, person, {"", 0});
}

// The bytes that the split of a list looks at; every other byte is part of a
// name and is passed over at once.
constexpr std::array<bool, 256> makeListMarks() {
    std::array<bool, 256> marks{};
    for (char c : {'&', '(', ')', ',', ';', '\n', ' '})
        marks[static_cast<uint8_t>(c)] = true;
    return marks;
}

constexpr std::array<bool, 256> listMarks = makeListMarks();

// One person per name of the list, in the order written. A name is not split
// inside brackets (a role, a note) nor inside an entity such as "&amp;".
void keepPeople(EventDetails& details, ItemKind role, Piece list, const char* language) {
    Piece word = joiningWordOf(language);
    size_t start = 0;
    int depth = 0;
    for (size_t at = 0; at < list.length;) {
        while (at < list.length && !listMarks[static_cast<uint8_t>(list.text[at])])
            ++at;
        if (at == list.length) break;
        char c = list.text[at];
        if (c == '&') {
            const void* end = memchr(list.text + at, ';', list.length - at);
            at = end ? static_cast<size_t>(static_cast<const char*>(end) - list.text) + 1 : at + 1;
            continue;
        }
        if (c == '(') depth += 1;
        if (c == ')' && depth > 0) depth -= 1;
        size_t joining = 0;
        if (depth == 0)
            joining = (c == ',' || c == ';' || c == '\n') ? 1 : joiningWordAt(list, at, word);
        if (joining == 0) {
            at += 1;
            continue;
        }
        keepPerson(details, role, {list.text + start, at - start});
        at += joining;
        start = at;
    }
    keepPerson(details, role, {list.text + start, list.length - start});
}

// ---- a year ----

// The year of the current time in UTC, from the days since 1970 (the civil
// calendar's arithmetic, with years that begin in March).
int currentYear() {
    int64_t days = static_cast<int64_t>(time(nullptr)) / 86400;
    days += 719468; // from 0000-03-01
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t month = (5 * dayOfYear + 2) / 153; // 0 is March
    return static_cast<int>(yearOfEra + era * 400 + (month >= 10 ? 1 : 0));
}

// Four digits and nothing else, from 1900 to next year.
uint16_t yearOf(Piece text) {
    if (text.length != 4) return 0;
    int year = 0;
    for (size_t at = 0; at < 4; ++at) {
        char c = text.text[at];
        if (c < '0' || c > '9') return 0;
        year = year * 10 + (c - '0');
    }
    if (year < 1900 || year > currentYear() + 1) return 0;
    return static_cast<uint16_t>(year);
}

// ---- a repeat, an age, an episode number ----

// A whole number of one to four digits at text[at], with at moved past it; -1
// when there is none.
int numberAt(Piece text, size_t& at) {
    size_t start = at;
    int value = 0;
    while (at < text.length && at - start < 5 && text.text[at] >= '0' && text.text[at] <= '9')
        value = value * 10 + (text.text[at++] - '0');
    return at == start || at - start > 4 ? -1 : value;
}

int yearOfTime(time_t time) {
    struct tm fields {};
    gmtime_r(&time, &fields);
    return fields.tm_year + 1900;
}

// A showing dated "D.M." or "D.M.YYYY", with an optional " H:MM" after it, at
// text[at]; its time as written (the broadcaster's clock, read as UTC), the
// year that of the programme when the text gives none. False when none starts
// there.
bool showingAt(Piece text, size_t& at, time_t start, time_t& time) {
    size_t next = at;
    int day = numberAt(text, next);
    if (day < 1 || day > 31 || next >= text.length || text.text[next] != '.') return false;
    next += 1;
    int month = numberAt(text, next);
    if (month < 1 || month > 12 || next >= text.length || text.text[next] != '.') return false;
    next += 1;
    size_t yearAt = next;
    int year = numberAt(text, yearAt);
    if (year >= 1900 && yearAt - next == 4)
        next = yearAt;
    else
        year = yearOfTime(start);
    int hour = 0;
    int minute = 0;
    size_t clock = next < text.length && text.text[next] == ' ' ? next + 1 : next;
    int h = numberAt(text, clock);
    if (h >= 0 && h < 24 && clock < text.length && text.text[clock] == ':') {
        size_t minuteAt = clock + 1;
        int m = numberAt(text, minuteAt);
        if (m >= 0 && m < 60 && minuteAt - clock == 3) {
            hour = h;
            minute = m;
            next = minuteAt;
        }
    }
    time = static_cast<time_t>((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60;
    at = next;
    return true;
}

// A clock of another zone is at most 14 hours off UTC: a showing counts as an
// earlier one only when it lies before the programme's start by more.
constexpr time_t widestZone = 14 * 3600;

// A repeat item. Broadcasters list there the showings before this one, and
// some (Czech television) the repeats still to come: a showing dated after
// the programme's start says that it will be repeated, not that it is a
// repeat. The last earlier showing dates the element; an undated item gives
// one without a start.
void gatherRepeat(EventDetails& details, Piece text) {
    bool digit = false;
    for (size_t at = 0; at < text.length && !digit; ++at)
        digit = text.text[at] >= '0' && text.text[at] <= '9';
    if (!digit && !hasLetter(text)) return; // marks alone say nothing
    bool dated = false;
    time_t last = 0;
    for (size_t at = 0; at < text.length;) {
        time_t time = 0;
        bool digitStart = at == 0 || text.text[at - 1] < '0' || text.text[at - 1] > '9';
        if (digitStart && showingAt(text, at, details.start, time)) {
            dated = true;
            if (time + widestZone <= details.start && time > last) last = time;
            continue;
        }
        ++at;
    }
    if (dated && last == 0) return;
    details.shownBefore = true;
    details.shownStart = last;
}

// "15+", "15", "ab 12": the first number, when it is an age that a parental
// rating descriptor can give (4 to 18).
void gatherAge(EventDetails& details, Piece text) {
    for (size_t at = 0; at < text.length; ++at) {
        if (text.text[at] < '0' || text.text[at] > '9') continue;
        int age = numberAt(text, at);
        if (age >= 4 && age <= 18 && details.age == 0) details.age = static_cast<uint8_t>(age);
        return;
    }
}

// "12" or "12/20", and nothing else.
void gatherEpisodeItem(EventDetails& details, Piece text) {
    size_t at = 0;
    int episode = numberAt(text, at);
    int total = 0;
    if (at < text.length && text.text[at] == '/') {
        at += 1;
        total = numberAt(text, at);
    }
    if (episode < 1 || total < 0 || (total != 0 && total < episode) || at != text.length) return;
    if (hasNumber(details.itemNumber)) return;
    details.itemNumber.episode = static_cast<uint16_t>(episode);
    details.itemNumber.episodeTotal = static_cast<uint16_t>(total);
}

// ---- writing ----

// The tags of each role's element, whole, in the DTD's order of the roles.
struct RoleTags {
    std::string_view open;
    std::string_view close;
};

constexpr RoleTags roleTags[creditRoleCount] = {
    {"\t\t<director>", "</director>\n"},       {"\t\t<actor>", "</actor>\n"},
    {"\t\t<writer>", "</writer>\n"},           {"\t\t<adapter>", "</adapter>\n"},
    {"\t\t<producer>", "</producer>\n"},       {"\t\t<composer>", "</composer>\n"},
    {"\t\t<editor>", "</editor>\n"},           {"\t\t<presenter>", "</presenter>\n"},
    {"\t\t<commentator>", "</commentator>\n"}, {"\t\t<guest>", "</guest>\n"},
};

void writeView(OutputBuffer& out, std::string_view text) {
    writeBytes(out, text.data(), text.size());
}

void writePiece(OutputBuffer& out, Piece piece) {
    writeBytes(out, piece.text, piece.length);
}

// "\t<%s lang=\"%s\">%s</%s>\n" for each item of the kind.
void writeLanguageItems(OutputBuffer& out, const EventDetails& details, ItemKind kind,
                        const char* element) {
    if ((details.kinds & kindBit(kind)) == 0) return;
    for (int at = 0; at < details.itemCount; ++at) {
        const GatheredItem& item = details.items[at];
        if (item.kind != kind) continue;
        writeLiteral(out, "\t<");
        writeText(out, element);
        writeLiteral(out, " lang=\"");
        writePiece(out, itemLanguage(details, item));
        writeLiteral(out, "\">");
        writePiece(out, itemText(details, item));
        writeLiteral(out, "</");
        writeText(out, element);
        writeLiteral(out, ">\n");
    }
}

} // namespace

static_assert(noItemNames == noLanguage);

// An item of a language without names in the table costs no more than this.
uint32_t itemNamesOf(const char* language) {
    uint32_t key = languageKeyOf(language);
    for (size_t at = 0; at < std::size(languageAliases); ++at)
        if (key == aliasKeys[at]) key = languageKeyOf(languageAliases[at].namesOf);
    int index = twoLetterIndex(key);
    bool known = index >= 0 && (nameLanguages[index / 64] >> (index % 64) & 1) != 0;
    return known ? key : noItemNames;
}

ItemKind itemKindOf(uint32_t names, const XmlText& label) {
    if (names == noItemNames) return none;
    Piece name = nameOf(label);
    if (name.length == 0) return none;
    uint16_t found = rowOfHash(nameHash(names, name.text, name.length));
    if (found == emptySlot) return none;
    const ItemName& row = itemNames[found];
    if (itemNameKeys[found] != names) return none;
    if (!sameFolded(row.name.data(), row.name.size(), name.text, name.length)) return none;
    return row.kind;
}

void gatherItem(EventDetails& details, ItemKind kind, const char* language, const XmlText& value) {
    Piece text = trimmed({value.text, value.length});
    if (isCreditRole(kind)) {
        keepPeople(details, kind, text, language);
    } else if (kind == date) {
        if (details.year == 0) details.year = yearOf(text);
    } else if (kind == country || kind == category) {
        if (hasLetter(text)) keepItem(details, kind, text, {language, strlen(language)});
    } else if (kind == repeat) {
        gatherRepeat(details, text);
    } else if (kind == age) {
        gatherAge(details, text);
    } else if (kind == episodeNumber) {
        gatherEpisodeItem(details, text);
    }
}

void keepPersonText(EventDetails& details, ItemKind role, const char* text, size_t length) {
    keepPerson(details, role, {text, length});
}

bool isOthersText(const char* text, size_t length) {
    return length > 0 && withoutOthers({text, length}).length == 0;
}

uint16_t yearOfText(const char* text, size_t length) {
    return yearOf({text, length});
}

void keepCountryText(EventDetails& details, const char* language, const char* text, size_t length) {
    keepItem(details, country, {text, length}, {language, strlen(language)});
}

// "\t<previously-shown start=\"%04d%02d%02d%02d%02d\" />\n", the start left
// out when the item gives none; written as broadcast, in no zone.
void writePreviouslyShown(OutputBuffer& out, const EventDetails& details) {
    if (!details.shownBefore) return;
    if (details.shownStart == 0) {
        writeLiteral(out, "\t<previously-shown />\n");
        return;
    }
    struct tm fields {};
    gmtime_r(&details.shownStart, &fields);
    char start[32];
    snprintf(start, sizeof start, "%04d%02d%02d%02d%02d", (fields.tm_year + 1900) % 10000,
             (fields.tm_mon + 1) % 100, fields.tm_mday % 100, fields.tm_hour % 100,
             fields.tm_min % 100);
    writeLiteral(out, "\t<previously-shown start=\"");
    writeText(out, start);
    writeLiteral(out, "\" />\n");
}

// An age item as a rating in the DVB system, whose values are the same
// minimum ages: written only when no parental rating descriptor gave one.
void writeAgeRating(OutputBuffer& out, const EventDetails& details) {
    if (details.age == 0 || details.ratingWritten) return;
    // "\t<rating system=\"dvb\">\n\t\t<value>%d</value>\n\t</rating>\n"
    writeLiteral(out, "\t<rating system=\"dvb\">\n\t\t<value>");
    writeDecimal(out, details.age);
    writeLiteral(out, "</value>\n\t</rating>\n");
}

void writeCredits(OutputBuffer& out, const EventDetails& details) {
    if ((details.kinds & creditBits) == 0) return;
    writeLiteral(out, "\t<credits>\n");
    for (int role = 0; role < creditRoleCount; ++role) {
        if ((details.kinds & kindBit(static_cast<ItemKind>(role))) == 0) continue;
        for (int at = 0; at < details.itemCount; ++at) {
            const GatheredItem& item = details.items[at];
            if (static_cast<int>(item.kind) != role) continue;
            // "\t\t<%s>%s</%s>\n"
            writeView(out, roleTags[role].open);
            writePiece(out, itemText(details, item));
            writeView(out, roleTags[role].close);
        }
    }
    writeLiteral(out, "\t</credits>\n");
}

void writeDate(OutputBuffer& out, const EventDetails& details) {
    if (details.year == 0) return;
    // "\t<date>%d</date>\n"
    writeLiteral(out, "\t<date>");
    writeDecimal(out, details.year);
    writeLiteral(out, "</date>\n");
}

void writeItemCategories(OutputBuffer& out, const EventDetails& details) {
    writeLanguageItems(out, details, category, "category");
}

void writeCountries(OutputBuffer& out, const EventDetails& details) {
    writeLanguageItems(out, details, country, "country");
}
