// SPDX-License-Identifier: GPL-2.0-or-later
// The schedule bitmaps: sub-tables and services in growing arrays, found through
// the shared hash index under a seed drawn at random, and the running totals
// that say, without a walk over them, whether the schedule is complete.
#include "events/schedule_bitmaps.h"

#include "bytes/byte_view.h"
#include "bytes/hash_index.h"
#include "bytes/section_header.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The event tables by range: present/following, then the first and last
// table_id of the schedule.
struct RangeTables {
    uint8_t presentFollowing;
    uint8_t firstSchedule;
    uint8_t lastSchedule;
};
constexpr RangeTables rangeTables[scheduleRangeCount] = {
    {0x4E, 0x50, 0x5F}, // actual transport stream
    {0x4F, 0x60, 0x6F}, // other transport streams
};

// A slot may lie at most this far from its home; a key that would lie further
// (a crowd no random seed should give) ends the following of the schedule.
constexpr uint32_t maxProbe = 256;
constexpr uint32_t initialIndexBits = 10;
constexpr uint8_t unknownSegment = 0xFF;
static_assert(maxScheduleSubTables == 65536, "the report and the status line say 65,536");

ScheduleRange rangeOf(uint8_t tableId) {
    return tableId == 0x4E || (tableId >= 0x50 && tableId <= 0x5F) ? ScheduleRange::Actual
                                                                   : ScheduleRange::Other;
}

const RangeTables& tablesOf(ScheduleRange range) {
    return rangeTables[static_cast<int>(range)];
}

// ---- the indexes ----

uint64_t subTableKey(uint8_t tableId, uint16_t serviceId, uint16_t streamId, uint16_t networkId) {
    return (static_cast<uint64_t>(tableId) << 48) | (static_cast<uint64_t>(serviceId) << 32) |
           (static_cast<uint64_t>(streamId) << 16) | networkId;
}

uint64_t keyOf(const ScheduleSubTable& table) {
    return subTableKey(table.tableId, table.serviceId, table.transportStreamId,
                       table.originalNetworkId);
}

uint64_t serviceKey(ScheduleRange range, uint16_t serviceId, uint16_t streamId,
                    uint16_t networkId) {
    return (static_cast<uint64_t>(range) << 48) | (static_cast<uint64_t>(serviceId) << 32) |
           (static_cast<uint64_t>(streamId) << 16) | networkId;
}

uint64_t keyOf(const ScheduleService& service) {
    return serviceKey(service.range, service.serviceId, service.transportStreamId,
                      service.originalNetworkId);
}

// The slot of the key, or the free slot where it goes; nullptr when neither lies
// within maxProbe of its home.
template <typename Record>
uint32_t* slotFor(const HashIndex& index, const Record* records, uint64_t key, uint64_t seed) {
    return probeHashIndex(index, mixHash(key, seed), maxProbe,
                          [&](uint32_t record) { return keyOf(records[record]) == key; });
}

// Builds the index afresh with twice the slots for count records. False when
// memory fails or a record cannot be placed.
template <typename Record>
bool rebuildIndex(HashIndex& index, const Record* records, uint32_t count, uint64_t seed) {
    uint32_t bits = index.bits == 0 ? initialIndexBits : index.bits + 1;
    return rebuildHashIndex(
        index, bits, count, maxProbe,
        [&](uint32_t record) { return mixHash(keyOf(records[record]), seed); },
        [&](uint32_t record, uint32_t other) {
            return keyOf(records[record]) == keyOf(records[other]);
        });
}

// Makes room for one more record: the array grows by doubling, and the index
// keeps at most half its slots taken.
template <typename Record>
bool makeRoom(Record*& records, uint32_t count, uint32_t& room, HashIndex& index, uint64_t seed) {
    if (count == room) {
        uint32_t wanted = room == 0 ? 64 : room * 2;
        void* grown = realloc(records, wanted * sizeof(Record));
        if (grown == nullptr) return false;
        records = static_cast<Record*>(grown);
        room = wanted;
    }
    if (index.bits == 0 || (count + 1) * 2 > (1u << index.bits))
        return rebuildIndex(index, records, count, seed);
    return true;
}

// ---- sub-tables ----

// The sections of the sub-table that will come: 0 to last_section_number, in
// each schedule segment only up to its segment_last_section_number once a
// section of the segment has said it. Received sections count as expected in any
// case.
void expectedBits(const ScheduleSubTable& table, uint64_t* bits) {
    memset(bits, 0, 4 * sizeof(uint64_t));
    uint8_t lastSection = table.sections.lastSection;
    for (uint32_t first = 0; first <= lastSection; first += 8) {
        uint32_t last = first + 7 < lastSection ? first + 7 : lastSection;
        uint8_t segmentLast = table.segmentLast[first / 8];
        if (!isPresentFollowing(table.tableId) && segmentLast != unknownSegment &&
            segmentLast < last)
            last = segmentLast;
        uint64_t run = (uint64_t{2} << (last - first)) - 1; // sections first to last
        bits[first / 64] |= run << (first % 64);
    }
    // Received sections lie within 0 to lastSection: a section past its own
    // last_section_number is refused, and a new last one clears those past it.
    for (int i = 0; i < 4; ++i)
        bits[i] |= table.sections.received[i];
}

uint16_t countBits(const uint64_t* bits) {
    int count = 0;
    for (int i = 0; i < 4; ++i)
        count += std::popcount(bits[i]);
    return static_cast<uint16_t>(count);
}

bool tableComplete(const ScheduleSubTable& table) {
    return table.receivedCount == table.expectedCount;
}

// Takes the sub-table's counts out of the running totals, or puts them back.
void countTable(ScheduleBitmaps& bitmaps, const ScheduleSubTable& table, int sign) {
    if (!countsInSchedule(bitmaps, table.tableId)) return;
    if (sign > 0) {
        bitmaps.expectedSections += table.expectedCount;
        bitmaps.receivedSections += table.receivedCount;
        if (!tableComplete(table)) bitmaps.incompleteTables += 1;
    } else {
        bitmaps.expectedSections -= table.expectedCount;
        bitmaps.receivedSections -= table.receivedCount;
        if (!tableComplete(table)) bitmaps.incompleteTables -= 1;
    }
}

void recount(ScheduleSubTable& table) {
    uint64_t expected[4];
    expectedBits(table, expected);
    table.expectedCount = countBits(expected);
    uint64_t received[4];
    for (int i = 0; i < 4; ++i)
        received[i] = table.sections.received[i] & expected[i];
    table.receivedCount = countBits(received);
}

// The segment's last section as a section of it says: never below the section
// itself, never past the segment's end.
uint8_t segmentLastOf(const EventSectionHeader& header) {
    uint8_t segmentEnd = static_cast<uint8_t>(header.sectionNumber | 7);
    uint8_t said = header.segmentLastSectionNumber;
    if (said < header.sectionNumber) return header.sectionNumber;
    return said > segmentEnd ? segmentEnd : said;
}

void startVersion(ScheduleSubTable& table, uint8_t version) {
    startSubTableVersion(table.sections, version);
    memset(table.segmentLast, unknownSegment, sizeof table.segmentLast);
}

// ---- services ----

uint32_t scheduleMask(const ScheduleBitmaps& bitmaps, ScheduleRange range) {
    uint32_t mask = 0;
    const RangeTables& tables = tablesOf(range);
    for (int id = tables.firstSchedule; id <= tables.lastSchedule; ++id)
        if (countsInSchedule(bitmaps, static_cast<uint8_t>(id)))
            mask |= 1u << (id - tables.firstSchedule);
    return mask;
}

// The announced tables of the table set that have not come, and whether a flag
// of the SDT names tables of the table set of which none has come.
// The schedule tables of the table set that the service's sections announce
// and that have not come: one bit per table_id above the range's first.
uint32_t unmetTables(const ScheduleBitmaps& bitmaps, const ScheduleService& service) {
    uint32_t announced = 0;
    if (service.lastTableId != 0) {
        int last = service.lastTableId - tablesOf(service.range).firstSchedule;
        announced = (2u << last) - 1;
    }
    return announced & scheduleMask(bitmaps, service.range) & ~service.scheduleMet;
}

// The SDT flags the service's schedule, and no schedule table of the table set
// has come.
bool unmetFlaggedSchedule(const ScheduleBitmaps& bitmaps, const ScheduleService& service) {
    uint32_t counted = scheduleMask(bitmaps, service.range);
    return service.flaggedSchedule && counted != 0 && (service.scheduleMet & counted) == 0;
}

// The SDT flags the service's present/following, which counts and has not come.
bool unmetFlaggedPresentFollowing(const ScheduleBitmaps& bitmaps, const ScheduleService& service) {
    bool counted = countsInSchedule(bitmaps, tablesOf(service.range).presentFollowing);
    return service.flaggedPresentFollowing && counted && !service.presentFollowingMet;
}

void recountService(ScheduleBitmaps& bitmaps, ScheduleService& service) {
    bitmaps.missingTables -= service.missingTables;
    if (service.unmetFlag) bitmaps.unmetFlagged -= 1;
    service.missingTables = static_cast<uint32_t>(std::popcount(unmetTables(bitmaps, service)));
    service.unmetFlag =
        unmetFlaggedSchedule(bitmaps, service) || unmetFlaggedPresentFollowing(bitmaps, service);
    bitmaps.missingTables += service.missingTables;
    if (service.unmetFlag) bitmaps.unmetFlagged += 1;
}

// The service's record, made when first met; nullptr past the bound.
ScheduleService* serviceFor(ScheduleBitmaps& bitmaps, ScheduleRange range, uint16_t serviceId,
                            uint16_t streamId, uint16_t networkId) {
    uint64_t key = serviceKey(range, serviceId, streamId, networkId);
    if (bitmaps.serviceIndex.bits != 0) {
        uint32_t* slot = slotFor(bitmaps.serviceIndex, bitmaps.services, key, bitmaps.seed);
        if (slot != nullptr && *slot != 0) return &bitmaps.services[*slot - 1];
    }
    if (bitmaps.serviceCount == maxScheduleServices ||
        !makeRoom(bitmaps.services, bitmaps.serviceCount, bitmaps.serviceRoom, bitmaps.serviceIndex,
                  bitmaps.seed))
        return nullptr;
    uint32_t* slot = slotFor(bitmaps.serviceIndex, bitmaps.services, key, bitmaps.seed);
    if (slot == nullptr) return nullptr;
    ScheduleService& service = bitmaps.services[bitmaps.serviceCount];
    service = ScheduleService{serviceId, streamId, networkId, range, 0, 0,
                              false,     0,        false,     false, 0, false};
    *slot = ++bitmaps.serviceCount;
    return &service;
}

// The schedule's last_table_id as the latest section says, held within the range
// and never below the section's own table.
void announceTables(ScheduleBitmaps& bitmaps, ScheduleService& service,
                    const EventSectionHeader& header) {
    if (isPresentFollowing(header.tableId)) return;
    uint8_t last = header.lastTableId;
    uint8_t rangeLast = tablesOf(service.range).lastSchedule;
    if (last < header.tableId) last = header.tableId;
    if (last > rangeLast) last = rangeLast;
    if (last == service.lastTableId) return;
    service.lastTableId = last;
    recountService(bitmaps, service);
}

void meetTable(ScheduleBitmaps& bitmaps, ScheduleService& service, uint8_t tableId) {
    if (isPresentFollowing(tableId))
        service.presentFollowingMet = true;
    else
        service.scheduleMet |=
            static_cast<uint16_t>(1u << (tableId - tablesOf(service.range).firstSchedule));
    if (countsInSchedule(bitmaps, tableId)) {
        bitmaps.countedTables += 1;
        service.countedTables += 1;
    }
    recountService(bitmaps, service);
}

ScheduleSubTable* findSubTable(const ScheduleBitmaps& bitmaps, uint64_t key) {
    if (bitmaps.tableIndex.bits == 0) return nullptr;
    uint32_t* slot = slotFor(bitmaps.tableIndex, bitmaps.tables, key, bitmaps.seed);
    return slot != nullptr && *slot != 0 ? &bitmaps.tables[*slot - 1] : nullptr;
}

// A record for a sub-table met for the first time, empty; nullptr past the bounds.
ScheduleSubTable* addSubTable(ScheduleBitmaps& bitmaps, const EventSectionHeader& header,
                              uint64_t key) {
    ScheduleService* service = serviceFor(bitmaps, rangeOf(header.tableId), header.serviceId,
                                          header.transportStreamId, header.originalNetworkId);
    if (service == nullptr || bitmaps.tableCount == maxScheduleSubTables ||
        !makeRoom(bitmaps.tables, bitmaps.tableCount, bitmaps.tableRoom, bitmaps.tableIndex,
                  bitmaps.seed))
        return nullptr;
    uint32_t* slot = slotFor(bitmaps.tableIndex, bitmaps.tables, key, bitmaps.seed);
    if (slot == nullptr) return nullptr;
    ScheduleSubTable& table = bitmaps.tables[bitmaps.tableCount];
    table = ScheduleSubTable{};
    table.tableId = header.tableId;
    table.serviceId = header.serviceId;
    table.transportStreamId = header.transportStreamId;
    table.originalNetworkId = header.originalNetworkId;
    table.service = static_cast<uint32_t>(service - bitmaps.services);
    startVersion(table, header.version);
    table.versionsMet = 1;
    table.sections.lastSection = header.lastSectionNumber;
    recount(table);
    *slot = ++bitmaps.tableCount;
    countTable(bitmaps, table, +1);
    meetTable(bitmaps, *service, header.tableId);
    return &table;
}

void takeReference(ScheduleBitmaps& bitmaps, const EventSectionHeader& header) {
    bitmaps.started = true;
    bitmaps.referenceIsSchedule = !isPresentFollowing(header.tableId);
    bitmaps.referenceChanges += 1;
    bitmaps.firstTableId = header.tableId;
    bitmaps.firstServiceId = header.serviceId;
    bitmaps.firstStreamId = header.transportStreamId;
    bitmaps.firstNetworkId = header.originalNetworkId;
    bitmaps.firstSection = header.sectionNumber;
    bitmaps.turned = false;
}

// A present/following table comes round far sooner than a schedule: the first
// schedule section met takes over as the reference, so that a quick round of
// the one does not pass for a round of the other.
void noteFirstSection(ScheduleBitmaps& bitmaps, const EventSectionHeader& header) {
    if (!countsInSchedule(bitmaps, header.tableId)) return;
    if (!bitmaps.started || (!bitmaps.referenceIsSchedule && !isPresentFollowing(header.tableId))) {
        takeReference(bitmaps, header);
        return;
    }
    if (header.tableId == bitmaps.firstTableId && header.serviceId == bitmaps.firstServiceId &&
        header.transportStreamId == bitmaps.firstStreamId &&
        header.originalNetworkId == bitmaps.firstNetworkId &&
        header.sectionNumber == bitmaps.firstSection)
        bitmaps.turned = true;
}

// Sets the section's bit in its sub-table, taking a new version or a new
// last_section_number first.
SectionNews markSection(ScheduleBitmaps& bitmaps, ScheduleSubTable& table,
                        const EventSectionHeader& header) {
    SubTableSections& sections = table.sections;
    bool newVersion = sections.version != header.version;
    if (newVersion && versionsAhead(header.version, sections.version) >= 16)
        return SectionNews::Repeat;
    bool wasReceived = !newVersion && subTableHas(sections, header.sectionNumber);
    uint8_t segment = header.sectionNumber / 8;
    // Sections of one segment should agree on its last section; where they do
    // not, the highest said counts, so that no section said to come is given up.
    uint8_t segmentLast = segmentLastOf(header);
    uint8_t known = newVersion ? unknownSegment : table.segmentLast[segment];
    if (known != unknownSegment && known > segmentLast) segmentLast = known;
    if (wasReceived && sections.lastSection == header.lastSectionNumber && known == segmentLast)
        return SectionNews::Repeat;
    countTable(bitmaps, table, -1);
    if (newVersion) {
        startVersion(table, header.version);
        if (table.versionsMet < 255) table.versionsMet += 1;
    }
    if (sections.lastSection != header.lastSectionNumber)
        dropSectionsPast(sections, header.lastSectionNumber);
    table.segmentLast[segment] = segmentLast;
    subTableMark(sections, header.sectionNumber);
    recount(table);
    countTable(bitmaps, table, +1);
    if (wasReceived) return SectionNews::Repeat;
    return table.versionsMet >= 3 ? SectionNews::Churn : SectionNews::New;
}

} // namespace

void freeScheduleBitmaps(ScheduleBitmaps& bitmaps) {
    free(bitmaps.tables);
    freeHashIndex(bitmaps.tableIndex);
    free(bitmaps.services);
    freeHashIndex(bitmaps.serviceIndex);
    bitmaps = ScheduleBitmaps{};
}

void resetScheduleBitmaps(ScheduleBitmaps& bitmaps, uint8_t tableFilter, uint8_t tableMask) {
    freeScheduleBitmaps(bitmaps);
    bitmaps.tableFilter = tableFilter;
    bitmaps.tableMask = tableMask;
}

bool countsInSchedule(const ScheduleBitmaps& bitmaps, uint8_t tableId) {
    return (tableId & bitmaps.tableMask) == (bitmaps.tableFilter & bitmaps.tableMask);
}

SectionNews takeScheduleSection(ScheduleBitmaps& bitmaps, const EventSectionHeader& header) {
    if (!isEventTable(header.tableId)) return SectionNews::Unknown;
    // A section past the last one its own header names contradicts itself.
    if (header.sectionNumber > header.lastSectionNumber) return SectionNews::Unknown;
    if (bitmaps.overflowed) return SectionNews::Unknown;
    if (bitmaps.seed == 0) bitmaps.seed = drawHashSeed();
    noteFirstSection(bitmaps, header);
    uint64_t key = subTableKey(header.tableId, header.serviceId, header.transportStreamId,
                               header.originalNetworkId);
    ScheduleSubTable* table = findSubTable(bitmaps, key);
    if (table == nullptr) table = addSubTable(bitmaps, header, key);
    if (table == nullptr) {
        bitmaps.overflowed = true;
        return SectionNews::Unknown;
    }
    SectionNews news = markSection(bitmaps, *table, header);
    announceTables(bitmaps, bitmaps.services[table->service], header);
    return news;
}

void flagScheduleService(ScheduleBitmaps& bitmaps, uint16_t serviceId, uint16_t transportStreamId,
                         uint16_t originalNetworkId, bool schedule, bool presentFollowing,
                         ScheduleRange range) {
    if (bitmaps.overflowed || (!schedule && !presentFollowing)) return;
    if (bitmaps.seed == 0) bitmaps.seed = drawHashSeed();
    ScheduleService* service =
        serviceFor(bitmaps, range, serviceId, transportStreamId, originalNetworkId);
    if (service == nullptr) {
        bitmaps.overflowed = true;
        return;
    }
    if ((!schedule || service->flaggedSchedule) &&
        (!presentFollowing || service->flaggedPresentFollowing))
        return;
    service->flaggedSchedule = service->flaggedSchedule || schedule;
    service->flaggedPresentFollowing = service->flaggedPresentFollowing || presentFollowing;
    recountService(bitmaps, *service);
}

bool scheduleKnown(const ScheduleBitmaps& bitmaps) {
    return bitmaps.countedTables > 0;
}

bool scheduleComplete(const ScheduleBitmaps& bitmaps) {
    return !bitmaps.overflowed && scheduleKnown(bitmaps) && bitmaps.turned &&
           bitmaps.incompleteTables == 0 && bitmaps.missingTables == 0 && bitmaps.unmetFlagged == 0;
}

int32_t scheduleShare(const ScheduleBitmaps& bitmaps) {
    if (scheduleComplete(bitmaps)) return 100;
    uint64_t expected = bitmaps.expectedSections + bitmaps.missingTables + bitmaps.unmetFlagged;
    if (expected == 0) return 0;
    uint64_t share = bitmaps.receivedSections * 100 / expected;
    return share >= 100 ? 99 : static_cast<int32_t>(share);
}

namespace {

// Keeps the five services that miss most, most first; among equals, the one met
// first.
void rankShortfall(ScheduleRangeReport& report, const ScheduleService& service, uint32_t missing) {
    int at = report.mostCount;
    while (at > 0 && report.most[at - 1].missing < missing)
        at -= 1;
    if (at >= maxReportedShortfalls) return;
    int last =
        report.mostCount < maxReportedShortfalls ? report.mostCount : maxReportedShortfalls - 1;
    for (int i = last; i > at; --i)
        report.most[i] = report.most[i - 1];
    report.most[at] = ScheduleShortfall{service.serviceId, service.transportStreamId, missing};
    if (report.mostCount < maxReportedShortfalls) report.mostCount += 1;
}

// "1,204": the digits in groups of three.
void writeGrouped(FILE* to, uint64_t value) {
    if (value < 1000) {
        fprintf(to, "%llu", static_cast<unsigned long long>(value));
        return;
    }
    writeGrouped(to, value / 1000);
    fprintf(to, ",%03llu", static_cast<unsigned long long>(value % 1000));
}

} // namespace

ScheduleRangeReport reportScheduleRange(const ScheduleBitmaps& bitmaps, ScheduleRange range) {
    ScheduleRangeReport report;
    if (bitmaps.serviceCount == 0) return report;
    uint32_t* missing = static_cast<uint32_t*>(calloc(bitmaps.serviceCount, sizeof(uint32_t)));
    if (missing == nullptr) return report;
    for (uint32_t i = 0; i < bitmaps.tableCount; ++i) {
        const ScheduleSubTable& table = bitmaps.tables[i];
        if (rangeOf(table.tableId) != range || !countsInSchedule(bitmaps, table.tableId)) continue;
        report.received += table.receivedCount;
        report.expected += table.expectedCount;
        missing[table.service] += table.expectedCount - table.receivedCount;
    }
    for (uint32_t i = 0; i < bitmaps.serviceCount; ++i) {
        const ScheduleService& service = bitmaps.services[i];
        if (service.range != range) continue;
        uint32_t placeholders = service.missingTables + (service.unmetFlag ? 1 : 0);
        report.expected += placeholders;
        missing[i] += placeholders;
        if (service.countedTables > 0) report.services += 1;
        if (missing[i] > 0) rankShortfall(report, service, missing[i]);
    }
    free(missing);
    return report;
}

namespace {

void writeServiceName(FILE* to, const ScheduleService& service) {
    fprintf(to, "service %u", service.serviceId);
    if (service.range != ScheduleRange::Actual) fprintf(to, " of TS %u", service.transportStreamId);
}

void writeMostMissing(const ScheduleRangeReport& report, ScheduleRange range, FILE* to) {
    fputs("  Most missing:", to);
    for (int i = 0; i < report.mostCount; ++i) {
        const ScheduleShortfall& shortfall = report.most[i];
        fprintf(to, "%s service %u", i == 0 ? "" : ",", shortfall.serviceId);
        if (range != ScheduleRange::Actual) fprintf(to, " of TS %u", shortfall.transportStreamId);
        fputs(" (", to);
        writeGrouped(to, shortfall.missing);
        fputs(")", to);
    }
    fputc('\n', to);
}

// "  Awaiting: ..." for each table announced and not met, and each service
// flagged in the SDT and not met, the first maxReportedAwaited of them.
void writeAwaited(const ScheduleBitmaps& bitmaps, ScheduleRange range, FILE* to) {
    uint64_t count = 0;
    for (uint32_t i = 0; i < bitmaps.serviceCount; ++i) {
        const ScheduleService& service = bitmaps.services[i];
        if (service.range != range) continue;
        uint32_t unmet = unmetTables(bitmaps, service);
        for (int table = 0; table < 16; ++table) {
            if ((unmet >> table & 1) == 0 || count++ >= maxReportedAwaited) continue;
            fprintf(to, "  Awaiting: table 0x%02X of ",
                    static_cast<unsigned>(tablesOf(range).firstSchedule + table));
            writeServiceName(to, service);
            fputs(" announced, not met\n", to);
        }
        const bool flagged[2] = {unmetFlaggedPresentFollowing(bitmaps, service),
                                 unmetFlaggedSchedule(bitmaps, service)};
        const char* const kinds[2] = {"present/following", "schedule"};
        for (int kind = 0; kind < 2; ++kind) {
            if (!flagged[kind] || count++ >= maxReportedAwaited) continue;
            fprintf(to, "  Awaiting: the %s of ", kinds[kind]);
            writeServiceName(to, service);
            fputs(", flagged in the SDT, not met\n", to);
        }
    }
    if (count > maxReportedAwaited) {
        fputs("  Awaiting: ", to);
        writeGrouped(to, count - maxReportedAwaited);
        fputs(" more\n", to);
    }
}

} // namespace

void writeScheduleReport(const ScheduleBitmaps& bitmaps, FILE* to) {
    constexpr const char* rangeNames[scheduleRangeCount] = {"actual", "other"};
    for (int range = 0; range < scheduleRangeCount; ++range) {
        ScheduleRangeReport report =
            reportScheduleRange(bitmaps, static_cast<ScheduleRange>(range));
        if (report.services == 0 && report.mostCount == 0) continue;
        fprintf(to, "Schedule (%s): ", rangeNames[range]);
        writeGrouped(to, report.services);
        fputs(report.services == 1 ? " service, " : " services, ", to);
        writeGrouped(to, report.received);
        fputs(" of ", to);
        writeGrouped(to, report.expected);
        fputs(" sections\n", to);
        if (report.mostCount == 0) continue;
        writeMostMissing(report, static_cast<ScheduleRange>(range), to);
        if (!bitmaps.overflowed) writeAwaited(bitmaps, static_cast<ScheduleRange>(range), to);
    }
    // Every section that the headers met announce is in, and the schedule is
    // still not known to be whole: the carousel's reference section has not
    // come round again.
    if (scheduleKnown(bitmaps) && !bitmaps.overflowed && !scheduleComplete(bitmaps) &&
        bitmaps.incompleteTables == 0 && bitmaps.missingTables == 0 && bitmaps.unmetFlagged == 0)
        fputs("Schedule: every section met is in, waiting for the carousel to come round\n", to);
    if (bitmaps.overflowed)
        fputs("Schedule not followed past 65,536 sub-tables: its completeness is not known\n", to);
}

void restartScheduleCycle(ScheduleBitmaps& bitmaps) {
    bitmaps.started = false;
    bitmaps.referenceIsSchedule = false;
    bitmaps.turned = false;
}

// A record of the service with a schedule table met and none missing, whose
// sub-tables of the table set have every expected section.
bool serviceScheduleWhole(const ScheduleBitmaps& bitmaps, uint16_t serviceId) {
    if (bitmaps.overflowed) return false;
    for (uint32_t index = 0; index < bitmaps.serviceCount; ++index) {
        const ScheduleService& service = bitmaps.services[index];
        if (service.serviceId != serviceId || service.scheduleMet == 0) continue;
        if (service.missingTables != 0) continue;
        bool whole = true;
        for (uint32_t t = 0; t < bitmaps.tableCount && whole; ++t) {
            const ScheduleSubTable& table = bitmaps.tables[t];
            if (table.service == index && countsInSchedule(bitmaps, table.tableId))
                whole = tableComplete(table);
        }
        if (whole) return true;
    }
    return false;
}
