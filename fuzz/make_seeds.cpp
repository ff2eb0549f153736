// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the seed corpus of the fuzz targets from the test fixtures, and from
// the recordings and channel lists named after the directory:
//   nightjar_make_seeds fuzz/corpus examples/sample.eit examples/channels.conf ...
// Each seed is a small input that reaches one part of the code: every renderer,
// every text selector, the seen-event rules, broken lengths and framing stops.
#include "helpers/fixtures.h"
#include "helpers/ts_mux.h"
#include "pipeline_input.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path corpusRoot;

void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::filesystem::path dir = corpusRoot / target;
    std::filesystem::create_directories(dir);
    std::ofstream file(dir / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A fixed instant long past (22 January 2019, 20:15 UTC): seeds stay the same
// from day to day, and the pipeline seeds that carry it say -d.
const time_t pastStart = 1548188100;

EventFixture eventAt(uint16_t eventId, const Bytes& descriptors) {
    EventFixture event;
    event.eventId = eventId;
    event.startTime = startTimeOf(pastStart + 3600 * eventId);
    event.duration = durationOf(0, 45, 0);
    event.descriptors = descriptors;
    return event;
}

Bytes oneEventSection(uint16_t serviceId, uint16_t eventId, const Bytes& descriptors,
                      uint8_t version = 0) {
    SectionFixture header;
    header.serviceId = serviceId;
    header.version = version;
    return eitSection(header, {eventAt(eventId, descriptors)});
}

Bytes titled(const Bytes& name, const Bytes& text = {}) {
    return shortEvent("eng", name, text);
}

// Texts with every kind of first byte, and the bytes the conversion treats apart.
std::vector<std::pair<std::string, Bytes>> sampleTexts() {
    return {
        {"plain", bytesOf("News & Weather <live>")},
        {"iso6937_accents", {'M', 0xC8, 'u', 'l', 'l', 'e', 'r', ' ', 0xC2, 'e', ' ', 0xA4, '5'}},
        {"latin5", concat({{0x05}, bytesOf("G"), {0xFC, 0xFD, 0xFE}, bytesOf(" &")})},
        {"cyrillic_01", {0x01, 0xB1, 0xD0, 0xE1, 0xE1, 0xDA, 0xD8, 0xD9}},
        {"selector_10", {0x10, 0x00, 0x05, 0xB1, 0xD0, 0xE1}},
        {"selector_10_short", {0x10, 0x00}},
        {"selector_10_8859_0", {0x10, 0x00, 0x00, 'x'}},
        {"ucs2_11", {0x11, 0x00, 0x41, 0x00, 0x26, 0x04, 0x10, 0x00}},
        {"ucs2_14_odd", {0x14, 0x00, 0x3C, 0x00}},
        {"ksc_12", {0x12, 0xB0, 0xA1, 0xB0, 0xA2}},
        {"gb_13", {0x13, 0xB0, 0xA1, 0xD6, 0xD0}},
        {"utf8_15",
         concat(
             {{0x15}, bytesOf("caf\xC3\xA9 \xE2\x82\xAC <b>"), {0xC2, 0x8A}, {0xEE, 0x82, 0x8A}})},
        {"utf8_15_bad", {0x15, 0xC3, 0x28, 0xED, 0xA0, 0x80, 0xF4, 0x90, 0x80, 0x80}},
        {"reserved_1f", {0x1F, 'a', 'b'}},
        {"reserved_0c", {0x0C, 'a'}},
        {"controls", {'a', 0x86, 'b', 0x87, 0x8A, 'c', 0x01, 0x0D, 0x7F, 0x09, 0x0A}},
        {"selector_only", {0x05}},
    };
}

void writeTextSeeds() {
    for (const auto& [name, text] : sampleTexts()) {
        writeSeed("fuzz_text", name, concat({{0x00}, text}));
        writeSeed("fuzz_text", name + "_utf8_setting", concat({{0x02}, text}));
    }
    writeSeed("fuzz_text", "long", concat({{0x00}, Bytes(300, '&')}));
}

// The descriptor loop of one rich event: two languages, a three-part
// description with items, categories, components, CRIDs and a rating.
Bytes richLoop() {
    return concat({
        shortEvent("deu", bytesOf("Tatort"), {'D', 'e', 'r', ' ', 'M', 0xC8, 'u'}),
        shortEvent("eng", bytesOf("Crime Scene"), concat({{0x05}, bytesOf("The M"), {0xFC}})),
        extendedEvent(0, 2, "deu",
                      {{bytesOf("Regie"), bytesOf("Anna")}, {bytesOf("Mit"), bytesOf("Eva")}},
                      bytesOf("Ein Mord in ")),
        extendedEvent(1, 2, "deu", {}, bytesOf("Frankfurt & Umgebung, ")),
        extendedEvent(2, 2, "deu", {{bytesOf("Jahr"), bytesOf("2019")}}, bytesOf("spannend.")),
        extendedEvent(0, 0, "eng", {}, bytesOf("A murder.")),
        componentDescriptor(0x1, 0x03, "deu"),
        componentDescriptor(0x2, 0x03, "deu"),
        componentDescriptor(0x2, 0x01, "eng"),
        componentDescriptor(0x3, 0x10, "deu"),
        contentDescriptor({{0x10, 0x00}, {0x11, 0x00}, {0x10, 0x00}}),
        ratingDescriptor({{"DEU", 0x09}}),
        descriptor(0x76, concat({cridEntry(0x32, bytesOf("/series/tatort")),
                                 cridEntry(0x31, bytesOf("/2019/1234"))})),
    });
}

// Every component stream_content with a few component types.
Bytes componentLoop() {
    Bytes loop = titled(bytesOf("Components"));
    for (uint8_t content = 0x1; content <= 0x9; ++content)
        for (uint8_t type : {0x01, 0x03, 0x05, 0x10, 0x14, 0x20, 0xFF})
            append(loop, componentDescriptor(content, type, content % 2 ? "fra" : "qaa"));
    return loop;
}

Bytes contentLoop() {
    std::vector<std::pair<uint8_t, uint8_t>> entries;
    for (int key = 0x00; key <= 0xFF; key += 0x07)
        entries.push_back({static_cast<uint8_t>(key), 0});
    Bytes loop = titled(bytesOf("Categories"));
    append(loop, contentDescriptor({entries.begin(), entries.begin() + 36}));
    append(loop, ratingDescriptor({{"GBR", 0x00}, {"FRA", 0x01}, {"DEU", 0x0F}, {"ITA", 0x10}}));
    // crid_location 1 (a reference), an unknown type, then a CRID cut short.
    append(loop, descriptor(0x76, concat({{0x05, 0x12, 0x34},
                                          cridEntry(0x3F, bytesOf("/x&y")),
                                          {0x30, 0x20, 'a'}})));
    return loop;
}

// Descriptors whose lengths do not fit their loop, items or texts.
std::vector<std::pair<std::string, Bytes>> brokenLoops() {
    return {
        {"descriptor_past_loop", concat({titled(bytesOf("Cut")), {0x4E, 0x40, 0x00}})},
        {"name_past_descriptor", {0x4D, 0x05, 'e', 'n', 'g', 0x20, 'A'}},
        {"text_past_descriptor", {0x4D, 0x07, 'e', 'n', 'g', 0x01, 'A', 0x30, 'B'}},
        {"items_past_descriptor",
         concat(
             {titled(bytesOf("Items")), {0x4E, 0x08, 0x01, 'e', 'n', 'g', 0x30, 0x02, 'a', 'b'}})},
        {"item_text_past_items",
         concat({titled(bytesOf("Items")),
                 {0x4E, 0x0C, 0x00, 'e', 'n', 'g', 0x04, 0x01, 'a', 0x09, 'b', 0x01, 'x'}})},
        {"desc_sequence_gap",
         concat({titled(bytesOf("Gap")), extendedEvent(0, 3, "eng", {}, bytesOf("one ")),
                 extendedEvent(2, 3, "eng", {}, bytesOf("three ")),
                 extendedEvent(1, 3, "fra", {}, bytesOf("deux"))})},
        {"tag_on_last_byte", concat({titled(bytesOf("Last")), {0x54}})},
        {"short_component", concat({titled(bytesOf("Short")), {0x50, 0x02, 0xF2, 0x03}})},
        {"unknown_and_silent",
         concat({titled(bytesOf("Unknown")), descriptor(0x5A, {1, 2, 3}), descriptor(0x81, {}),
                 descriptor(0x4F, {0, 1, 0, 2}), descriptor(0xFF, Bytes(10, 0xEE))})},
        {"empty_name_then_name",
         concat({shortEvent("eng", {}, bytesOf("x")), titled(bytesOf("B"))})},
    };
}

struct StreamSeed {
    std::string name;
    Bytes header;
    Bytes stream;
};

std::vector<StreamSeed> streamSeeds() {
    Bytes allDates = pipelineHeader(false, true);
    Bytes updates = pipelineHeader(true, true);
    std::vector<StreamSeed> seeds;
    // The one seed whose times follow the clock: it meets the date window.
    seeds.push_back({"titled_now", pipelineHeader(false, false), titledEventSection(1, 1, "Now")});
    seeds.push_back({"rich_event", allDates, oneEventSection(28106, 0x1234, richLoop())});
    seeds.push_back({"components", allDates, oneEventSection(2, 7, componentLoop())});
    seeds.push_back({"categories_ratings_crids", allDates, oneEventSection(3, 8, contentLoop())});
    for (const auto& [name, loop] : brokenLoops())
        seeds.push_back({name, allDates, oneEventSection(4, 9, loop)});
    for (const auto& [name, text] : sampleTexts())
        seeds.push_back({"text_" + name, allDates,
                         oneEventSection(5, 10,
                                         concat({titled(text, text),
                                                 extendedEvent(0, 0, "eng", {{text, text}}, text),
                                                 descriptor(0x76, cridEntry(0x31, text))}))});
    // Repeats, a lower version, an update and a new event behind a repeat.
    Bytes versions = concat({oneEventSection(6, 1, titled(bytesOf("v5")), 5),
                             oneEventSection(6, 1, titled(bytesOf("v5 again")), 5),
                             oneEventSection(6, 1, titled(bytesOf("v4")), 4),
                             oneEventSection(6, 1, titled(bytesOf("v6")), 6)});
    seeds.push_back({"versions", allDates, versions});
    seeds.push_back({"versions_u", updates, versions});
    // Several events in one section; the second has no title, so the walk ends.
    SectionFixture header;
    header.serviceId = 7;
    seeds.push_back({"events_walk", allDates,
                     eitSection(header, {eventAt(1, titled(bytesOf("One"))),
                                         eventAt(2, contentDescriptor({{0x10, 0}})),
                                         eventAt(3, titled(bytesOf("Three")))})});
    seeds.push_back({"empty_loop", allDates, eitSection(header, {eventAt(4, {})})});
    // An event whose loop runs past the event area, and one cut inside its header.
    Bytes overrun = eventBytes(eventAt(5, titled(bytesOf("Overrun"))));
    overrun[11] = static_cast<uint8_t>(overrun[11] + 9);
    seeds.push_back({"event_past_area", allDates, eitSection(header, overrun)});
    seeds.push_back({"event_header_cut", allDates,
                     eitSection(header, concat({eventBytes(eventAt(6, titled(bytesOf("A")))),
                                                {0x00, 0x07, 0xE3, 0x4B}}))});
    // An undefined start time (all 0xFF) and BCD digits above 9.
    EventFixture undefined = eventAt(8, titled(bytesOf("Undefined")));
    undefined.startTime = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EventFixture badBcd = eventAt(9, titled(bytesOf("BCD")));
    badBcd.startTime = {0xE3, 0x4B, 0x9A, 0xFA, 0xAF};
    badBcd.duration = {0xFF, 0x9F, 0xAA};
    seeds.push_back({"odd_times", allDates, eitSection(header, {undefined, badBcd})});
    seeds.push_back({"offset_hours",
                     {pipelineAllDates | pipelineOffset, 25 + 12 + 3, 0},
                     oneEventSection(8, 1, titled(bytesOf("Offset")))});
    // Framing: another table, a bad CRC, a tail cut short, a 0x00 table_id, a
    // section too long to hold, and a section of 4096 bytes.
    Bytes badCrc = oneEventSection(9, 1, titled(bytesOf("Bad CRC")));
    badCrc.back() ^= 0x01;
    seeds.push_back({"other_table", allDates, rawSection(0x42, Bytes(20, 0x11))});
    seeds.push_back({"bad_crc",
                     {pipelineAllDates | pipelineCrcMask, 0, 0},
                     concat({badCrc, oneEventSection(9, 2, titled(bytesOf("Good")))})});
    seeds.push_back(
        {"cut_short", allDates,
         concat({oneEventSection(10, 1, titled(bytesOf("Whole"))), {0x4E, 0xF0, 0x40, 0x00}})});
    seeds.push_back({"zero_table_id", allDates,
                     concat({oneEventSection(11, 1, titled(bytesOf("Before"))),
                             {0x00, 0x00},
                             oneEventSection(11, 2, titled(bytesOf("After")))})});
    seeds.push_back({"too_long", allDates, {0x4E, 0xFF, 0xFE, 0x00}});
    EventFixture big =
        eventAt(1, concat({titled(bytesOf("Big")), descriptor(0x80, Bytes(255, 'z'))}));
    for (int i = 0; i < 15; ++i)
        append(big.descriptors, descriptor(0x80, Bytes(255, 'z')));
    big.descriptors.resize(4096 - 14 - 12 - 4); // section_length 4093
    seeds.push_back({"section_4096", allDates, eitSection(header, {big})});
    seeds.push_back({"chunked",
                     {pipelineAllDates | pipelineChunked, 6, 0},
                     concat({oneEventSection(12, 1, titled(bytesOf("Piece"))),
                             oneEventSection(12, 2, richLoop())})});
    // The encoding setting for texts without a selector.
    for (int encoding = 1; encoding < 4; ++encoding)
        seeds.push_back({"encoding_" + std::to_string(encoding),
                         pipelineHeader(false, true, encoding),
                         oneEventSection(13, 1, titled(bytesOf("Caf\xC3\xA9 \x04\x10")))});
    return seeds;
}

void writeStreamSeeds() {
    for (const StreamSeed& seed : streamSeeds()) {
        writeSeed("fuzz_pipeline", seed.name, concat({seed.header, seed.stream}));
        // The section target takes one section: the first of the stream.
        if (seed.stream.size() < 3) continue;
        size_t total = 3 + (((seed.stream[1] & 0x0F) << 8) | seed.stream[2]);
        if (total > seed.stream.size()) total = seed.stream.size();
        Bytes first(seed.stream.begin(), seed.stream.begin() + static_cast<long>(total));
        // -d, through the reader's step; with -u also handed over twice.
        bool keepUpdates = (seed.header[0] & pipelineKeepUpdates) != 0;
        uint8_t mode = static_cast<uint8_t>(0x06 | (keepUpdates ? 0x09 : 0));
        writeSeed("fuzz_section", seed.name, concat({{mode}, first}));
    }
}

// Section streams in transport stream packets: the three packet sizes, sections
// back to back, adaptation fields, other PIDs, a section's tail before the
// first, and the faults of recordings (gaps, repeats, damaged packets).
void writeTransportSeeds() {
    std::vector<Bytes> sections = {
        oneEventSection(20, 1, richLoop()), oneEventSection(20, 2, titled(bytesOf("Second"))),
        oneEventSection(21, 3, componentLoop()), oneEventSection(22, 4, contentLoop())};
    struct TsSeed {
        std::string name;
        TsMuxOptions options;
    };
    std::vector<TsSeed> seeds(9);
    seeds[0].name = "ts_188";
    seeds[1].name = "ts_192_back_to_back";
    seeds[1].options.packetSize = 192;
    seeds[1].options.backToBack = true;
    seeds[2].name = "ts_204_adaptation";
    seeds[2].options.packetSize = 204;
    seeds[2].options.adaptationEvery = 2;
    seeds[2].options.adaptationBytes = 7;
    seeds[2].options.adaptationOnlyEvery = 3;
    seeds[3].name = "ts_other_pids";
    seeds[3].options.otherPacketsBetween = 2;
    seeds[4].name = "ts_leading_tail";
    seeds[4].options.leadingTail = Bytes(30, 0xAB);
    seeds[4].options.backToBack = true;
    seeds[5].name = "ts_gap";
    seeds[5].options.dropped = {1};
    seeds[6].name = "ts_duplicate";
    seeds[6].options.duplicated = {0, 2};
    seeds[7].name = "ts_damaged";
    seeds[7].options.damaged = {1};
    seeds[7].options.firstCounter = 14;
    seeds[8].name = "ts_sync_lost";
    seeds[8].options.backToBack = true;
    for (const TsSeed& seed : seeds) {
        Bytes stream = muxSections(sections, seed.options);
        if (seed.name == "ts_sync_lost") stream.insert(stream.begin() + 400, 5, 0x00);
        writeSeed("fuzz_pipeline", seed.name,
                  concat({pipelineHeader(false, true, 0, true), stream}));
    }
}

// The same streams read by the program's own read loops: the input format told
// from the first bytes (sections, a recording, one whose sync is lost before its
// first packet) or forced.
void writeReadingSeeds() {
    std::vector<Bytes> sections = {oneEventSection(30, 1, richLoop()),
                                   oneEventSection(30, 2, titled(bytesOf("Read"))),
                                   oneEventSection(31, 3, contentLoop())};
    Bytes stream;
    for (const Bytes& section : sections)
        append(stream, section);
    TsMuxOptions backToBack;
    backToBack.backToBack = true;
    Bytes recording = muxSections(sections, backToBack);
    Bytes lateSync = concat({Bytes(700, 0x47), recording});
    struct ReadSeed {
        const char* name;
        PipelineSource source;
        bool transportStream;
        Bytes stream;
    };
    const std::vector<ReadSeed> seeds = {
        {"read_auto_sections", PipelineSource::ReadAuto, false, stream},
        {"read_auto_ts", PipelineSource::ReadAuto, true, recording},
        {"read_auto_ts_late_sync", PipelineSource::ReadAuto, true, lateSync},
        {"read_auto_cut_short", PipelineSource::ReadAuto, false,
         Bytes(stream.begin(), stream.begin() + 40)},
        {"read_sections", PipelineSource::ReadSections, false, concat({stream, {0x00, 0x00}})},
        {"read_ts", PipelineSource::ReadTransport, true, recording},
    };
    for (const ReadSeed& seed : seeds)
        writeSeed("fuzz_pipeline", seed.name,
                  concat({pipelineHeader(false, true, 0, seed.transportStream, seed.source),
                          seed.stream}));
}

// More events than the seen-event index holds at first (2,048), in about 50 KB:
// the index grows while they are taken.
void writeManyEventsSeed() {
    Bytes stream;
    uint16_t eventId = 1;
    for (uint16_t service = 60; service < 76; ++service) {
        std::vector<EventFixture> events;
        for (int i = 0; i < 150; ++i)
            events.push_back(eventAt(eventId++, titled(bytesOf("E"))));
        SectionFixture header;
        header.serviceId = service;
        append(stream, eitSection(header, events));
    }
    writeSeed("fuzz_pipeline", "many_events", concat({pipelineHeader(false, true), stream}));
}

// The instants in [from, to) at which the zone's offset changes, found hour by
// hour and then to the second.
std::vector<time_t> offsetChanges(const char* zone, time_t from, time_t to) {
    setenv("TZ", zone, 1);
    tzset();
    auto offsetAt = [](time_t instant) {
        struct tm local {};
        localtime_r(&instant, &local);
        return local.tm_gmtoff;
    };
    std::vector<time_t> changes;
    for (time_t at = from; at + 3600 <= to; at += 3600) {
        if (offsetAt(at) == offsetAt(at + 3600)) continue;
        time_t low = at;
        time_t high = at + 3600;
        while (high - low > 1) {
            time_t middle = low + (high - low) / 2;
            (offsetAt(middle) == offsetAt(low) ? low : high) = middle;
        }
        changes.push_back(high);
    }
    return changes;
}

// For each zone, events that start just before, at and after each change of
// its offset in 2019 and 2020 (and a leap second, for the right/ zones), and
// events that last across a change.
void writeZoneSeeds() {
    const time_t from = 1546300800; // 2019-01-01 00:00 UTC
    const time_t to = 1609459200;   // 2021-01-01 00:00 UTC
    for (int zone = 0; zone < 16; ++zone) {
        std::vector<time_t> instants = offsetChanges(pipelineZones[zone], from, to);
        instants.push_back(1483228799); // 2016-12-31 23:59:59 UTC, before a leap second
        std::vector<EventFixture> events;
        uint16_t eventId = 1;
        for (time_t change : instants)
            for (int delta : {-3600, -1, 0, 1, 1800}) {
                EventFixture event = eventAt(eventId++, titled(bytesOf("Zone")));
                event.startTime = startTimeOf(change + delta);
                event.duration = durationOf(delta < 0 ? 2 : 0, 30, 0);
                events.push_back(event);
            }
        SectionFixture header;
        header.serviceId = static_cast<uint16_t>(40 + zone);
        PipelineSource source = zone % 2 == 0 ? PipelineSource::Fed : PipelineSource::ReadAuto;
        writeSeed("fuzz_pipeline", std::string("zone_") + std::to_string(zone),
                  concat({pipelineHeader(false, true, 0, false, source, zone),
                          eitSection(header, events)}));
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

void writeChannelSeeds() {
    const std::string idents = "28106 Das.Erste\n2 a&b<c>\"d'\n-1 minus\n7\n99999999999 big\n";
    const std::string conf = "Das Erste:11836:h:S19.2E:27500:101:102:104:28106\n"
                             "Caf\xC3\xA9 & <Co>:1:h:0:2:3:4:5:2\n"
                             "no service id:1:2:3\n"
                             "zero:1:2:3:4:5:6:7:0\n"
                             "\x05G\xFC:1:2:3:4:5:6:7:7:extra\n";
    Bytes both = concat({{0x00}, bytesOf(idents), {0x00}, bytesOf(conf)});
    writeSeed("fuzz_channels", "both", both);
    writeSeed("fuzz_channels", "map_unused",
              concat({{0x04}, bytesOf(idents), {0x00}, bytesOf(conf)}));
    writeSeed("fuzz_channels", "conf_only", concat({{0x01, 0x00}, bytesOf(conf)}));
    writeSeed("fuzz_channels", "idents_only", concat({{0x02}, bytesOf(idents)}));
    writeSeed(
        "fuzz_channels", "long_lines",
        concat({{0x00}, bytesOf("5 "), Bytes(300, 'w'), {0x00}, Bytes(300, ':'), bytesOf("5\n")}));
    const std::string layouts =
        "# tzap, azap, VDR with and without short name and provider, a group\r\n"
        "Das Erste:506000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_AUTO:QAM_16:"
        "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:257:258:28106\r\n"
        "KQED-HD:189000000:8VSB:49:52:3\n"
        ":@100 Group\n"
        "Das Erste HD,Erste HD;ARD:11494:HC23M5O35P0S1:S19.2E:22000:5101=27:5102=deu@3:5104:0:"
        "28106:1:1019:0\n"
        "arte;ARD:10744:HC56M2O0S0:S0.8W:22000:401:402:404:0:2:1:1:0\n"
        ",Short;Empty name:1:p:T:0:1:2:3:0:7:1:1:0\n"
        "x:y\n";
    writeSeed("fuzz_channels", "zap_and_vdr",
              concat({{0x00}, bytesOf(idents), {0x00}, bytesOf(layouts)}));
    const std::string dvbv5 = "# dvbv5-scan\n\n[Das Erste HD]\n\tSERVICE_ID = 28106\n"
                              "\tVIDEO_PID = 5101\n\tFREQUENCY = 11494000\n"
                              "[No service]\n\tFREQUENCY = 1\n[]\n\tSERVICE_ID = 2\n"
                              "[Caf\xC3\xA9 & [Co]]\r\n\tSERVICE_ID=7\r\n[Unclosed\n"
                              "\tSERVICE_ID = 8\nstray line\n";
    writeSeed("fuzz_channels", "dvbv5", concat({{0x00}, bytesOf(idents), {0x00}, bytesOf(dvbv5)}));
}

// A recorded stream becomes a pipeline seed with -d, its file name kept (a
// ".ts" name says transport stream); a "channels.conf" becomes a channel seed
// without a chanidents file.
void writeFileSeed(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (path.filename() == "channels.conf")
        writeSeed("fuzz_channels", path.parent_path().filename().string() + "_channels.conf",
                  concat({{0x01, 0x00}, bytes}));
    else
        writeSeed("fuzz_pipeline", path.filename().string(),
                  concat({pipelineHeader(false, true, 0, path.extension() == ".ts"), bytes}));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s CORPUS_DIR [RECORDING.eit|channels.conf...]\n", argv[0]);
        return 1;
    }
    corpusRoot = argv[1];
    for (int i = 2; i < argc; ++i)
        writeFileSeed(argv[i]);
    writeStreamSeeds();
    writeTransportSeeds();
    writeReadingSeeds();
    writeManyEventsSeed();
    writeZoneSeeds();
    writeTextSeeds();
    writeChannelSeeds();
    return 0;
}
