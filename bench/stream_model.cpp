// SPDX-License-Identifier: GPL-2.0-or-later
// Realistic EIT schedule streams for benchmarks: event texts in several character
// tables, full descriptor loops, and events packed into schedule sections.
#include "stream_model.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace {

// Words of the default table (ISO 6937: 0xC2 and 0xC8 put an acute accent and a
// diaeresis on the letter after them) and of ISO 8859-9 (single-byte letters).
// clang-format off
const char* const defaultWords[] = {
    "the", "news", "weather", "report", "match", "final", "caf\xC2" "e", "M\xC8unchen",
    "journey", "ocean", "history", "science", "drama", "comedy", "kitchen", "garden", "film",
    "live", "season", "city", "night", "&", "quiz", "music", "documentary", "episode",
    "family", "world", "r\xC2" "esum\xC2" "e", "travel", "classic", "investigates", "mystery",
    "island", "<live>",
};

const char* const latin5Words[] = {
    "haber", "hava", "durumu", "ma\xE7", "g\xFCn", "\xE7ocuk", "d\xFCnya", "belgesel", "dizi",
    "b\xF6l\xFCm", "ak\xFE" "am", "ya\xF0mur", "\xFE" "ehir", "tarih", "bilim", "m\xFCzik",
    "spor", "film", "\xF6zel", "canl\xFD", "&", "yar\xFD\xFEma", "aile", "yolculuk", "deniz",
    "g\xFCzel", "sabah", "gece",
};

// Words of ISO 8859-2, ISO 8859-5 and ISO 8859-7, for the mixed-table shapes.
const char* const latin2Words[] = {
    "wiadomo\xB6" "ci", "pogoda", "mecz", "\xBFycie", "s\xB3o\xF1" "ce", "dzie\xF1", "\xB6wiat",
    "film", "serial", "muzyka", "g\xF3ry", "rodzina", "podr\xF3\xBF", "historia", "nauka", "&",
    "kuchnia", "noc", "\xE8" "esk\xE1", "p\xF8\xEDroda", "zdr\xE1vi", "\xB3\xF3" "d\xBC",
    "<na \xBFywo>",
};

const char* const cyrillicWords[] = {
    "\xDD\xDE\xD2\xDE\xE1\xE2\xD8", "\xDF\xDE\xD3\xDE\xD4\xD0", "\xDC\xD0\xE2\xE7",
    "\xD6\xD8\xD7\xDD\xEC", "\xE1\xDE\xDB\xDD\xE6\xD5", "\xD4\xD5\xDD\xEC", "\xDC\xD8\xE0",
    "\xE4\xD8\xDB\xEC\xDC", "\xE1\xD5\xE0\xD8\xD0\xDB", "\xDC\xE3\xD7\xEB\xDA\xD0",
    "\xD3\xDE\xE0\xEB", "\xE1\xD5\xDC\xEC\xEF", "\xD8\xE1\xE2\xDE\xE0\xD8\xEF", "\xDD\xD0\xE3\xDA\xD0",
    "&", "\xDA\xE3\xE5\xDD\xEF", "\xDD\xDE\xE7\xEC", "\xE3\xE2\xE0\xDE", "\xED\xE4\xD8\xE0", "<live>",
};

const char* const greekWords[] = {
    "\xE5\xE9\xE4\xDE\xF3\xE5\xE9\xF2", "\xEA\xE1\xE9\xF1\xFC\xF2", "\xE1\xE3\xFE\xED\xE1\xF2",
    "\xE6\xF9\xDE", "\xDE\xEB\xE9\xEF\xF2", "\xEC\xDD\xF1\xE1", "\xEA\xFC\xF3\xEC\xEF\xF2",
    "\xF4\xE1\xE9\xED\xDF\xE1", "\xF3\xE5\xE9\xF1\xDC", "\xEC\xEF\xF5\xF3\xE9\xEA\xDE",
    "\xE2\xEF\xF5\xED\xDC", "\xF4\xE1\xEE\xDF\xE4\xE9", "\xE9\xF3\xF4\xEF\xF1\xDF\xE1", "&",
    "\xEA\xEF\xF5\xE6\xDF\xED\xE1", "\xED\xFD\xF7\xF4\xE1",
};
// clang-format on

const char* const personNames[] = {"A. Smith",  "B. Jones",  "C. Muller", "D. Okafor", "E. Rossi",
                                   "F. Dubois", "G. Tanaka", "H. Yilmaz", "I. Novak",  "J. Garcia"};

const uint8_t contentNibbles[] = {0x10, 0x14, 0x20, 0x23, 0x31, 0x40,
                                  0x43, 0x50, 0x60, 0x70, 0x90, 0xA0};

const char* const defaultLanguages[] = {"eng", "deu", "fra"};
const char* const ratingCountries[] = {"GBR", "DEU", "TUR"};

uint32_t pick(std::mt19937& random, uint32_t count) {
    return random() % count;
}

uint32_t between(std::mt19937& random, uint32_t low, uint32_t high) {
    return low + random() % (high - low + 1);
}

template <size_t N> const char* pickText(std::mt19937& random, const char* const (&texts)[N]) {
    return texts[pick(random, N)];
}

// The texts of the Cycling mix take the tables in this order, one text after
// the other across the whole schedule.
constexpr TextTable tableCycle[] = {TextTable::Default,       TextTable::Latin5,
                                    TextTable::Latin2,        TextTable::Cyrillic,
                                    TextTable::CyrillicNamed, TextTable::Greek};
size_t cyclePosition = 0;

// The table of one text: a mix draws it, any other table is its own.
TextTable textTableOf(std::mt19937& random, TextTable table) {
    if (table == TextTable::Cycling) {
        TextTable next = tableCycle[cyclePosition];
        cyclePosition = (cyclePosition + 1) % std::size(tableCycle);
        return next;
    }
    if (table != TextTable::PerText) return table;
    uint32_t draw = random() % 20;
    return draw < 4 ? TextTable::Latin5 : draw == 4 ? TextTable::Latin2 : TextTable::Default;
}

Bytes selectorPrefix(TextTable table) {
    switch (table) {
    case TextTable::Latin5:
        return {0x05};
    case TextTable::Latin2:
        return {0x10, 0x00, 0x02};
    case TextTable::Cyrillic:
        return {0x10, 0x00, 0x05};
    case TextTable::CyrillicNamed:
        return {0x01};
    case TextTable::Greek:
        return {0x03};
    default:
        return {};
    }
}

const char* wordOf(std::mt19937& random, TextTable table) {
    switch (table) {
    case TextTable::Latin5:
        return pickText(random, latin5Words);
    case TextTable::Latin2:
        return pickText(random, latin2Words);
    case TextTable::Cyrillic:
    case TextTable::CyrillicNamed:
        return pickText(random, cyrillicWords);
    case TextTable::Greek:
        return pickText(random, greekWords);
    default:
        return pickText(random, defaultWords);
    }
}

const char* languageOf(std::mt19937& random, TextTable table) {
    return table == TextTable::Latin5 ? "tur" : pickText(random, defaultLanguages);
}

Bytes itemText(std::mt19937& random, TextTable table, const char* label) {
    return concat({selectorPrefix(textTableOf(random, table)), bytesOf(label)});
}

Bytes peopleText(std::mt19937& random, TextTable table, int count) {
    table = textTableOf(random, table);
    std::string names;
    for (int i = 0; i < count; ++i) {
        if (i > 0) names += ", ";
        names += pickText(random, personNames);
    }
    return concat({selectorPrefix(table), bytesOf(names)});
}

Bytes shortEventOf(std::mt19937& random, TextTable table, const char* language) {
    Bytes name = modelText(random, table, between(random, 12, 40));
    Bytes text = modelText(random, table, between(random, 60, 180));
    return shortEvent(language, name, text);
}

// One part of the extended event: the first part names the director and cast.
Bytes extendedPartOf(std::mt19937& random, TextTable table, const char* language, uint8_t number,
                     uint8_t last) {
    std::vector<ExtendedItem> items;
    if (number == 0) {
        items.push_back(
            {itemText(random, table, table == TextTable::Latin5 ? "Y\xF6netmen" : "Director"),
             peopleText(random, table, 1)});
        items.push_back({itemText(random, table, table == TextTable::Latin5 ? "Oyuncular" : "Cast"),
                         peopleText(random, table, 3)});
    } else if (random() % 2 == 0) {
        items.push_back({itemText(random, table, "Year"), itemText(random, table, "2019")});
    }
    size_t itemBytes = 0;
    for (const ExtendedItem& item : items)
        itemBytes += 2 + item.description.size() + item.text.size();
    size_t room = 249 - itemBytes;
    Bytes text = modelText(random, table, std::min<size_t>(room, between(random, 120, 230)));
    return extendedEvent(number, last, language, items, text);
}

Bytes componentsOf(std::mt19937& random, const char* language, bool full) {
    static const uint8_t videoTypes[] = {0x01, 0x03, 0x04};
    static const uint8_t audioTypes[] = {0x01, 0x03, 0x03, 0x05};
    Bytes loop = componentDescriptor(0x01, videoTypes[pick(random, 3)], language);
    append(loop, componentDescriptor(0x02, audioTypes[pick(random, 4)], language));
    if (full || random() % 2 == 0)
        append(loop, componentDescriptor(0x02, random() % 2 ? 0x40 : 0x03,
                                         random() % 2 ? "eng" : language));
    if (full || random() % 4 == 0) append(loop, componentDescriptor(0x03, 0x01, language));
    return loop;
}

Bytes cridOf(std::mt19937& random) {
    std::string item = "/item" + std::to_string(random() % 1000000);
    std::string series = "/series" + std::to_string(random() % 10000);
    return descriptor(0x76,
                      concat({cridEntry(0x31, bytesOf(item)), cridEntry(0x32, bytesOf(series))}));
}

Bytes contentOf(std::mt19937& random) {
    std::vector<std::pair<uint8_t, uint8_t>> entries = {{contentNibbles[pick(random, 12)], 0}};
    if (random() % 3 == 0) entries.push_back({contentNibbles[pick(random, 12)], 0});
    return contentDescriptor(entries);
}

// start_time of a UTC instant and the duration in BCD, as the fixtures build them.
Bytes durationBytes(uint32_t seconds) {
    return durationOf(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60));
}

constexpr uint32_t segmentSeconds = 3 * 3600;
constexpr size_t sectionOverhead = 14 + 4; // header before the events, CRC_32 after
constexpr size_t sectionLimit = 4096;

struct EventSlot {
    uint32_t index;
    uint32_t start; // seconds after firstStart
    uint32_t duration;
};

EventSlot slotOf(const StreamShape& shape, uint32_t index) {
    uint64_t spacing = 86400ull;
    uint32_t start = static_cast<uint32_t>(index * spacing / shape.eventsPerDay);
    uint32_t next = static_cast<uint32_t>((index + 1ull) * spacing / shape.eventsPerDay);
    return EventSlot{index, start, next - start};
}

SectionFixture headerOf(const StreamShape& shape, uint32_t service, uint32_t segment,
                        uint32_t part) {
    SectionFixture header;
    header.tableId = static_cast<uint8_t>(0x50 + std::min<uint32_t>(segment / 32, 15));
    header.serviceId = static_cast<uint16_t>(shape.firstServiceId + service);
    header.version = static_cast<uint8_t>(service % 32);
    header.sectionNumber = static_cast<uint8_t>((segment % 32) * 8 + std::min<uint32_t>(part, 7));
    header.lastSectionNumber = 0xF8;
    header.segmentLastSectionNumber = header.sectionNumber;
    header.lastTableId =
        static_cast<uint8_t>(0x50 + std::min<uint32_t>((shape.days * 8 - 1) / 32, 15));
    header.transportStreamId = 0x0401;
    header.originalNetworkId = 0x233A;
    return header;
}

// The sections of one service's segment: events in order, as many per section
// as fit.
void appendSegment(const StreamShape& shape, std::mt19937& random, uint32_t service,
                   uint32_t segment, ScheduleSections& out) {
    uint32_t total = shape.days * shape.eventsPerDay;
    TextTable table = eventTextTable(shape, service);
    Bytes area;
    uint32_t part = 0;
    // The first event of the segment, from an estimate that lies at or before it.
    uint64_t estimate = uint64_t{segment} * segmentSeconds * shape.eventsPerDay / 86400;
    uint32_t first = estimate > 0 ? static_cast<uint32_t>(estimate - 1) : 0;
    while (first < total && slotOf(shape, first).start / segmentSeconds < segment)
        ++first;
    for (uint32_t index = first; index < total; ++index) {
        EventSlot slot = slotOf(shape, index);
        if (slot.start / segmentSeconds != segment) break;
        EventFixture event;
        event.eventId = static_cast<uint16_t>(index + 1);
        event.startTime = startTimeOf(shape.firstStart + slot.start);
        event.duration = durationBytes(slot.duration);
        event.descriptors = modelEventLoop(random, table, false);
        Bytes bytes = eventBytes(event);
        if (!area.empty() && area.size() + bytes.size() + sectionOverhead > sectionLimit) {
            out.sections.push_back(eitSection(headerOf(shape, service, segment, part++), area));
            area.clear();
        }
        append(area, bytes);
        out.events += 1;
    }
    if (!area.empty())
        out.sections.push_back(eitSection(headerOf(shape, service, segment, part), area));
}

} // namespace

Bytes modelText(std::mt19937& random, TextTable table, size_t length) {
    length = std::min<size_t>(length, 255);
    table = textTableOf(random, table);
    Bytes text = selectorPrefix(table);
    size_t prefix = text.size();
    while (text.size() < length) {
        Bytes bytes = bytesOf(wordOf(random, table));
        size_t gap = text.size() > prefix ? 1 : 0;
        if (text.size() + gap + bytes.size() > length) break;
        if (gap) text.push_back(' ');
        append(text, bytes);
    }
    return text;
}

Bytes modelEventLoop(std::mt19937& random, TextTable table, bool full) {
    const char* language = languageOf(random, table);
    Bytes loop = shortEventOf(random, table, language);
    uint8_t parts = full ? 3 : static_cast<uint8_t>(between(random, 1, 3));
    for (uint8_t number = 0; number < parts; ++number)
        append(loop,
               extendedPartOf(random, table, language, number, static_cast<uint8_t>(parts - 1)));
    append(loop, componentsOf(random, language, full));
    append(loop, contentOf(random));
    if (full || random() % 10 < 3)
        append(loop, ratingDescriptor({{pickText(random, ratingCountries),
                                        static_cast<uint8_t>(between(random, 0x04, 0x0F))}}));
    if (full || random() % 10 < 4) append(loop, cridOf(random));
    return loop;
}

TextTable serviceTextTable(uint32_t serviceIndex) {
    return serviceIndex % 3 == 2 ? TextTable::Latin5 : TextTable::Default;
}

TextTable eventTextTable(const StreamShape& shape, uint32_t serviceIndex) {
    switch (shape.tableMix) {
    case TableMix::PerText:
        return TextTable::PerText;
    case TableMix::Cycling:
        return TextTable::Cycling;
    default:
        return serviceTextTable(serviceIndex);
    }
}

time_t todayMidnightUtc() {
    return time(nullptr) / 86400 * 86400;
}

ScheduleSections buildSchedule(const StreamShape& shape) {
    ScheduleSections out;
    std::mt19937 random(shape.seed);
    cyclePosition = 0;
    uint32_t segments = (shape.days * 86400 + segmentSeconds - 1) / segmentSeconds;
    for (uint32_t segment = 0; segment < segments; ++segment)
        for (uint32_t service = 0; service < shape.services; ++service)
            appendSegment(shape, random, service, segment, out);
    for (const Bytes& section : out.sections)
        out.bytes += section.size();
    return out;
}

namespace {

// The inverse of an odd number modulo 2^32, by Newton's iteration: each step
// doubles the bits that are right.
uint32_t oddInverse(uint32_t odd) {
    uint32_t inverse = odd;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    return inverse;
}

std::vector<uint32_t> pairKeys(uint32_t count, PairChoice choice, uint32_t seed) {
    std::vector<uint32_t> keys;
    keys.reserve(count);
    if (choice == PairChoice::Colliding) {
        uint32_t inverse = oddInverse(0x9E3779B1u);
        for (uint32_t j = 0; j < count; ++j)
            keys.push_back(j * inverse);
        return keys;
    }
    std::mt19937 random(seed);
    std::unordered_set<uint32_t> taken;
    while (keys.size() < count) {
        uint32_t key = static_cast<uint32_t>(random());
        if (taken.insert(key).second) keys.push_back(key);
    }
    return keys;
}

} // namespace

ScheduleSections buildPairStream(uint32_t count, PairChoice choice, time_t firstStart,
                                 uint32_t seed) {
    ScheduleSections out;
    for (uint32_t key : pairKeys(count, choice, seed)) {
        SectionFixture header;
        header.tableId = 0x50;
        header.serviceId = static_cast<uint16_t>(key >> 16);
        header.lastTableId = 0x50;
        EventFixture event;
        event.eventId = static_cast<uint16_t>(key);
        event.startTime = startTimeOf(firstStart + (out.events % (7 * 24 * 12)) * 300);
        event.duration = durationOf(0, 5, 0);
        event.descriptors = shortEvent("eng", bytesOf("Programme"), {});
        out.sections.push_back(eitSection(header, std::vector<EventFixture>{event}));
        out.bytes += out.sections.back().size();
        out.events += 1;
    }
    return out;
}
