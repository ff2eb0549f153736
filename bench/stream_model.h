// SPDX-License-Identifier: GPL-2.0-or-later
// A model of broadcast EIT schedules for benchmarks: realistic descriptor loops,
// events packed into schedule sections, and a carousel that repeats them.
#pragma once

#include "helpers/fixtures.h"

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

// The most events one service can carry: event_id is 16 bits.
constexpr uint32_t maxEventsPerService = 65535;

// How the texts of a schedule choose their character tables.
enum class TableMix : uint8_t {
    PerService, // every third service behind 0x05, the others in the default table
    PerText,    // chosen per text at random (TextTable::PerText)
    Cycling,    // texts cycle through five character sets (TextTable::Cycling)
};

struct StreamShape {
    uint32_t services = 10;
    uint32_t days = 7;
    uint32_t eventsPerDay = 48;
    uint32_t repeat = 1;       // each section is sent this many times
    time_t firstStart = 0;     // start of the first event of every service
    uint32_t seed = 20240601u; // the same shape and seed give the same bytes
    uint16_t firstServiceId = 1001;
    TableMix tableMix = TableMix::PerService;
};

// How a text is encoded: the default table (ISO 6937), a selector of one table,
// or one of two mixes that choose a table for each text on its own.
enum class TextTable : uint8_t {
    Default,
    Latin5,        // 0x05: ISO 8859-9
    Latin2,        // 0x10 0x00 0x02: ISO 8859-2
    Cyrillic,      // 0x10 0x00 0x05: ISO 8859-5
    CyrillicNamed, // 0x01: ISO 8859-5 under its one-byte selector
    Greek,         // 0x03: ISO 8859-7
    PerText,       // each text drawn at random: one in five Latin5, one in twenty Latin2
    Cycling,       // text after text through Default, Latin5, Latin2, Cyrillic,
                   // CyrillicNamed and Greek in turn (five character sets)
};

// The text table of an event of a service under the shape's mix.
TextTable eventTextTable(const StreamShape& shape, uint32_t serviceIndex);

// A broadcast text field of roughly the given length, within 255 bytes.
Bytes modelText(std::mt19937& random, TextTable table, size_t length);

// The descriptor loop of one event: a short event, a one- to three-part extended
// event with items, a content descriptor, video, one or two audio components,
// sometimes subtitles, a CRID and a parental rating. full forces three extended
// parts and every optional descriptor.
Bytes modelEventLoop(std::mt19937& random, TextTable table, bool full);

// The text table of a service: every third one uses the 0x05 selector.
TextTable serviceTextTable(uint32_t serviceIndex);

// Midnight UTC of the current day: events from there on stay in the date window
// for up to 13 days.
time_t todayMidnightUtc();

// Every section of the schedule, once, in carousel order: segment by segment
// (three hours each), service by service within a segment. Each section holds
// as many whole events of its segment as fit in 4096 bytes.
struct ScheduleSections {
    std::vector<Bytes> sections;
    uint64_t events = 0;
    uint64_t bytes = 0;
};
ScheduleSections buildSchedule(const StreamShape& shape);

// How the (service_id, event_id) pairs of a pair stream are chosen.
enum class PairChoice : uint8_t {
    Random,    // distinct pairs drawn at random
    Colliding, // pair j is j times the inverse of 0x9E3779B1 modulo 2^32: a
               // multiplicative hash with that fixed multiplier sends every
               // pair to the first slots of its table
};

// count events, one to a section of table 0x50, each with a short title and a
// start from firstStart on, in the date window. The pairs alone tell the
// streams of the two choices apart: they load the seen-event index, and the
// same random seed gives the same bytes.
ScheduleSections buildPairStream(uint32_t count, PairChoice choice, time_t firstStart,
                                 uint32_t seed);
