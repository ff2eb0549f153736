// SPDX-License-Identifier: GPL-2.0-or-later
// Micro-benchmarks: the CRC forms, the event times and their reference forms,
// the text conversion, the event walk on a repeated section and on new events
// with full descriptor loops, the status line, the schedule bitmaps on a
// repeated section and on new sub-tables.
#include "details/event_details.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "events/event_time.h"
#include "events/schedule_bitmaps.h"
#include "input/crc32.h"
#include "input/section_reader.h"
#include "stream_model.h"
#include "text/dvb_text.h"

#include <benchmark/benchmark.h>
#include <memory>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using CrcFunction = uint32_t (*)(const uint8_t*, size_t);

const int64_t crcSizes[] = {16, 64, 188, 512, 1024, 4096};

Bytes randomBlock(size_t length, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes block(length);
    for (uint8_t& byte : block)
        byte = static_cast<uint8_t>(random());
    return block;
}

void benchmarkCrc(benchmark::State& state, CrcFunction function) {
    size_t length = static_cast<size_t>(state.range(0));
    Bytes block = randomBlock(length, 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(function(block.data(), length));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc32Table(benchmark::State& state) {
    benchmarkCrc(state, sectionCrc32Table);
}
void BM_Crc32Slice16(benchmark::State& state) {
    benchmarkCrc(state, sectionCrc32Slice16);
}
void BM_Crc32Clmul(benchmark::State& state) {
    if (!sectionCrc32ClmulSupported()) {
        state.SkipWithError("this CPU has no PCLMULQDQ");
        return;
    }
    benchmarkCrc(state, sectionCrc32Clmul);
}
void BM_Crc32Dispatched(benchmark::State& state) {
    state.SetLabel(sectionCrc32Variant());
    benchmarkCrc(state, sectionCrc32);
}

void crcSizeArguments(benchmark::internal::Benchmark* benchmark) {
    for (int64_t size : crcSizes)
        benchmark->Arg(size);
}

BENCHMARK(BM_Crc32Table)->Apply(crcSizeArguments);
BENCHMARK(BM_Crc32Slice16)->Apply(crcSizeArguments);
BENCHMARK(BM_Crc32Clmul)->Apply(crcSizeArguments);
BENCHMARK(BM_Crc32Dispatched)->Apply(crcSizeArguments);

// A week of programme times half an hour apart, as the walk meets them: the
// start fields and durations, and the instants to format.
struct ProgrammeTimes {
    std::vector<Bytes> starts;
    Bytes duration;
    std::vector<time_t> instants;
};

ProgrammeTimes weekOfProgrammes() {
    ProgrammeTimes times;
    time_t first = time(nullptr) / 3600 * 3600;
    for (int i = 0; i < 7 * 48; ++i) {
        times.starts.push_back(startTimeOf(first + i * 1800));
        times.instants.push_back(first + i * 1800);
    }
    times.duration = durationOf(0, 30, 0);
    return times;
}

// The walk's decoding with its cache, or the reference through timegm.
void benchmarkDecode(benchmark::State& state, bool byTimegm) {
    ProgrammeTimes times = weekOfProgrammes();
    EventTimeCache cache{};
    size_t turn = 0;
    for (auto _ : state) {
        const Bytes& start = times.starts[turn++ % times.starts.size()];
        benchmark::DoNotOptimize(
            byTimegm ? decodeEventTimesByTimegm(start.data(), times.duration.data(), 0)
                     : decodeEventTimes(cache, start.data(), times.duration.data(), 0));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_EventTimeDecode(benchmark::State& state) {
    benchmarkDecode(state, false);
}
void BM_EventTimeDecodeByTimegm(benchmark::State& state) {
    benchmarkDecode(state, true);
}
BENCHMARK(BM_EventTimeDecode);
BENCHMARK(BM_EventTimeDecodeByTimegm);

// The start attribute of each instant in turn, in the zone TZ names.
void BM_EventTimeFormat(benchmark::State& state) {
    ProgrammeTimes times = weekOfProgrammes();
    char buffer[256];
    EventTimeCache cache{};
    refreshZoneCache(cache);
    size_t turn = 0;
    for (auto _ : state) {
        formatEventTime(cache, buffer, startTimeFormat,
                        times.instants[turn++ % times.instants.size()], 0);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// The same through localtime and strftime, the reference that formatEventTime equals.
void BM_EventTimeFormatByStrftime(benchmark::State& state) {
    ProgrammeTimes times = weekOfProgrammes();
    char buffer[256];
    size_t turn = 0;
    for (auto _ : state) {
        time_t instant = times.instants[turn++ % times.instants.size()];
        strftime(buffer, sizeof buffer, startTimeFormat, localtime(&instant));
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EventTimeFormat);
BENCHMARK(BM_EventTimeFormatByStrftime);

// The run of the benchmark in hand, and where its document goes: nowhere.
std::unique_ptr<RunState, void (*)(RunState*)> benchRun(nullptr, freeRun);
FILE* nowhere = nullptr;

// A fresh run: the document and the status line go nowhere, no timer.
RunState& startQuietRun() {
    benchRun.reset();
    benchRun.reset(makeRun());
    RunState& run = *benchRun;
    run.context.settings.timeoutSeconds = 0;
    run.context.settings.silent = true;
    run.document.out.stream = nowhere;
    return run;
}

EventWalkContext walkContextOf(RunState& run) {
    return EventWalkContext{run.context.settings, run.context.counters, run.seen, run.times,
                            run.channels,         run.store,            run.texts};
}

// Converts the texts in turn, each copied into the caller's buffer first as the
// renderers do.
void convertTextsInTurn(benchmark::State& state, const std::vector<Bytes>& texts) {
    uint8_t copy[256];
    size_t turn = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        const Bytes& text = texts[turn++ % texts.size()];
        memcpy(copy, text.data(), text.size());
        copy[text.size()] = 0;
        benchmark::DoNotOptimize(
            dvbTextToXml(benchRun->texts, copy, static_cast<uint32_t>(text.size())));
        bytes += static_cast<int64_t>(text.size());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Texts of about 150 bytes. alternate switches between the two tables at every
// call, as interleaved services do.
void benchmarkText(benchmark::State& state, TextTable table, bool alternate) {
    startQuietRun();
    std::mt19937 random(11);
    std::vector<Bytes> texts = {modelText(random, table, 150)};
    Bytes other = modelText(
        random, table == TextTable::Default ? TextTable::Latin5 : TextTable::Default, 150);
    if (alternate) texts.push_back(other);
    convertTextsInTurn(state, texts);
}

void BM_DvbTextDefaultTable(benchmark::State& state) {
    benchmarkText(state, TextTable::Default, false);
}
void BM_DvbTextSelector05(benchmark::State& state) {
    benchmarkText(state, TextTable::Latin5, false);
}
void BM_DvbTextAlternatingTables(benchmark::State& state) {
    benchmarkText(state, TextTable::Default, true);
}
BENCHMARK(BM_DvbTextDefaultTable);
BENCHMARK(BM_DvbTextSelector05);
BENCHMARK(BM_DvbTextAlternatingTables);

// Texts that take the next of five character sets at every call.
void BM_DvbTextCyclingTables(benchmark::State& state) {
    startQuietRun();
    std::mt19937 random(13);
    std::vector<Bytes> texts;
    for (int i = 0; i < 6; ++i)
        texts.push_back(modelText(random, TextTable::Cycling, 150));
    convertTextsInTurn(state, texts);
}
BENCHMARK(BM_DvbTextCyclingTables);

Bytes sectionOfEvents(uint16_t serviceId, std::mt19937& random, TextTable table, int count,
                      bool full) {
    SectionFixture header;
    header.tableId = 0x50;
    header.serviceId = serviceId;
    Bytes area;
    time_t start = time(nullptr) / 60 * 60 + 3600;
    for (int i = 0; i < count; ++i) {
        EventFixture event;
        event.eventId = static_cast<uint16_t>(100 + i);
        event.startTime = startTimeOf(start + i * 1800);
        event.duration = durationOf(0, 30, 0);
        event.descriptors = modelEventLoop(random, table, full);
        append(area, eventBytes(event));
    }
    return eitSection(header, area);
}

// A section already seen: the walk stops at its first event.
void BM_ParseEventSectionRepeat(benchmark::State& state) {
    RunState& run = startQuietRun();
    const EventWalkContext walk = walkContextOf(run);
    std::mt19937 random(5);
    Bytes section = sectionOfEvents(1001, random, TextTable::Default, 5, false);
    int32_t length = static_cast<int32_t>(section.size());
    parseEventSection(walk, section.data(), length);
    for (auto _ : state)
        parseEventSection(walk, section.data(), length);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["programmes"] = run.context.counters.programmeCount;
}
BENCHMARK(BM_ParseEventSectionRepeat);

// A section of one event with the full descriptor loop, made new for every
// iteration by a fresh event_id (service_id moves on every 65535 events). The
// walk does not look at the CRC, so the ids are patched in place.
void benchmarkNewEvent(benchmark::State& state, TextTable table) {
    RunState* run = &startQuietRun();
    std::mt19937 random(9);
    Bytes section = sectionOfEvents(1, random, table, 1, true);
    int32_t length = static_cast<int32_t>(section.size());
    uint32_t serviceId = 1;
    uint32_t eventId = 0;
    for (auto _ : state) {
        if (++eventId > 65535) {
            eventId = 1;
            if (++serviceId > 64) {
                state.PauseTiming();
                run = &startQuietRun();
                serviceId = 1;
                state.ResumeTiming();
            }
        }
        section[3] = static_cast<uint8_t>(serviceId >> 8);
        section[4] = static_cast<uint8_t>(serviceId);
        section[14] = static_cast<uint8_t>(eventId >> 8);
        section[15] = static_cast<uint8_t>(eventId);
        parseEventSection(walkContextOf(*run), section.data(), length);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(std::to_string(section.size()) + " byte section");
}

void BM_ParseNewEventFullLoopDefault(benchmark::State& state) {
    benchmarkNewEvent(state, TextTable::Default);
}
void BM_ParseNewEventFullLoopSelector05(benchmark::State& state) {
    benchmarkNewEvent(state, TextTable::Latin5);
}
BENCHMARK(BM_ParseNewEventFullLoopDefault);
BENCHMARK(BM_ParseNewEventFullLoopSelector05);

void BM_StatusLine(benchmark::State& state) {
    RunState& run = startQuietRun();
    run.context.settings.silent = false;
    RunCounters& counters = run.context.counters;
    counters = RunCounters{123456, 65432, 12, 3, 0};
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");
    static char buffer[1 << 16];
    setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
    for (auto _ : state) {
        printStatusLine(run.context);
        counters.sectionCount += 1;
    }
    fclose(stderr);
    stderr = saved;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StatusLine);

// The header of section `number` of a schedule table of the service.
EventSectionHeader scheduleHeader(uint16_t serviceId, uint8_t tableId, uint8_t number) {
    EventSectionHeader header;
    header.tableId = tableId;
    header.serviceId = serviceId;
    header.sectionNumber = number;
    header.lastSectionNumber = 255;
    header.segmentLastSectionNumber = static_cast<uint8_t>(number | 7);
    header.lastTableId = 0x57;
    return header;
}

// The common case of a long grab: a section received before, among the 8,000
// sub-tables of 1,000 services with eight schedule tables each.
void BM_ScheduleRepeatSection(benchmark::State& state) {
    ScheduleBitmaps bitmaps;
    resetScheduleBitmaps(bitmaps, 0, 0);
    std::vector<EventSectionHeader> headers;
    for (uint16_t service = 0; service < 1000; ++service)
        for (uint8_t table = 0x50; table <= 0x57; ++table)
            headers.push_back(scheduleHeader(service, table, static_cast<uint8_t>(service % 32)));
    for (const EventSectionHeader& header : headers)
        takeScheduleSection(bitmaps, header);
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(takeScheduleSection(bitmaps, headers[at]));
        at = at + 1 == headers.size() ? 0 : at + 1;
    }
    freeScheduleBitmaps(bitmaps);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ScheduleRepeatSection);

// The bound: 65,536 sub-tables met, each with its first section.
void BM_ScheduleNewSubTables(benchmark::State& state) {
    for (auto _ : state) {
        ScheduleBitmaps bitmaps;
        resetScheduleBitmaps(bitmaps, 0, 0);
        for (uint32_t i = 0; i < maxScheduleSubTables; ++i)
            takeScheduleSection(bitmaps, scheduleHeader(static_cast<uint16_t>(i / 16),
                                                        static_cast<uint8_t>(0x50 + i % 16), 0));
        benchmark::DoNotOptimize(scheduleShare(bitmaps));
        freeScheduleBitmaps(bitmaps);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * maxScheduleSubTables);
}
BENCHMARK(BM_ScheduleNewSubTables);

} // namespace

int main(int argc, char** argv) {
    // The document goes nowhere, as unbuffered as the program's standard output.
    nowhere = fopen("/dev/null", "w");
    setvbuf(nowhere, nullptr, _IONBF, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// ---- the detail passes on their own ----

namespace {

// The free-text scan of one event: a short text and a description, as the
// model writes them (words without labels, the common case) and as French
// and Czech listings write them (labels, genre sentences, a film's notes).
void benchmarkTextScan(benchmark::State& state, const char* language, const std::string& shortText,
                       const std::string& description) {
    EventDetails details;
    for (auto _ : state) {
        details.itemCount = 0;
        details.itemRoomUsed = 0;
        details.kinds = 0;
        details.year = 0;
        keepShortText(details, language, shortText.data(), shortText.size());
        memcpy(details.descriptionRoom, description.data(), description.size());
        details.descriptions[0] = {"", 0, static_cast<uint16_t>(description.size()), true};
        memcpy(details.descriptions[0].language, language, strlen(language) + 1);
        details.descriptionCount = 1;
        gatherTextDetails(details);
        benchmark::DoNotOptimize(details.itemCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(shortText.size() + description.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

std::string modelWords(uint32_t seed, size_t length) {
    std::mt19937 random(seed);
    Bytes text = modelText(random, TextTable::Default, length);
    ConverterCache& texts = startQuietRun().texts;
    XmlText converted = convertDvbText(texts, text.data(), static_cast<uint32_t>(text.size()));
    return std::string(converted.text, converted.length);
}

void BM_TextScanModelWords(benchmark::State& state) {
    benchmarkTextScan(state, "en", modelWords(21, 120), modelWords(22, 400));
}
void BM_TextScanFrenchListing(benchmark::State& state) {
    benchmarkTextScan(
        state, "fr",
        "Magazine de la santé présenté par Marina Carrère d'Encausse, Philippe Charlier.",
        "Documentaire de Jérôme Prieur (France, 2016, 53mn) À travers un saisissant montage de "
        "films amateurs et de témoignages de réfugiés ayant fui la dictature, la chronique intime "
        "et inédite du basculement de l'Allemagne dans le nazisme. Second volet : l'État contrôle "
        "désormais toutes les sphères de la société. Avec Jean Dupont, Marie Curie.");
}
void BM_TextScanCzechListing(benchmark::State& state) {
    benchmarkTextScan(
        state, "cs",
        "2/16 Komisař Rath vyšetřuje propletené zločiny v meziválečném Berlíně. Výpravný "
        "německý seriál (2017). Hrají: V.",
        "Bruch, P. Kurth, L. L. Fries, M. Brandt, J. Hain, L. Benesch a další. Režie: Tom "
        "Tykwer, Henk Handloegten a Achim von Borries.\nGereon Rath pokračuje ve vyšetřování "
        "zmizení kompromitujícího pornografického snímku, jehož zveřejnění by mohlo mít "
        "zničující následky pro vysoce postavené státní představitele.");
}
BENCHMARK(BM_TextScanModelWords);
BENCHMARK(BM_TextScanFrenchListing);
BENCHMARK(BM_TextScanCzechListing);

// A text without a table byte converted with the guess (convertEventText) and
// without it (convertDvbText): ISO 6937 with accents, which the guess passes
// after reading its high bytes, and Latin-1, which it reads as ISO 8859-15.
void benchmarkUndeclared(benchmark::State& state, const Bytes& text, bool guess) {
    ConverterCache& texts = startQuietRun().texts;
    static const uint8_t french[3] = {'f', 'r', 'a'};
    for (auto _ : state) {
        XmlText converted =
            guess ? convertEventText(texts, text.data(), static_cast<uint32_t>(text.size()), french)
                  : convertDvbText(texts, text.data(), static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(converted.text);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

Bytes iso6937French() {
    std::mt19937 random(23);
    return modelText(random, TextTable::Default, 150);
}

Bytes latin1French() {
    Bytes text = bytesOf("Un polici\xE8r de New York enqu\xEAte sur la mort d'un ami. R\xE9"
                         "alisateur : Michael Cimino. Ann\xE9"
                         "e : 1985. Une \xE9"
                         "nigme \xE0 r\xE9soudre avant l'\xE9t\xE9.");
    return text;
}

void BM_UndeclaredIso6937WithoutGuess(benchmark::State& state) {
    benchmarkUndeclared(state, iso6937French(), false);
}
void BM_UndeclaredIso6937WithGuess(benchmark::State& state) {
    benchmarkUndeclared(state, iso6937French(), true);
}
void BM_UndeclaredLatin1WithGuess(benchmark::State& state) {
    benchmarkUndeclared(state, latin1French(), true);
}
BENCHMARK(BM_UndeclaredIso6937WithoutGuess);
BENCHMARK(BM_UndeclaredIso6937WithGuess);
BENCHMARK(BM_UndeclaredLatin1WithGuess);

} // namespace
