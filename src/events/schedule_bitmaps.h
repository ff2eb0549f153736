// SPDX-License-Identifier: GPL-2.0-or-later
// The schedule bitmaps: per event sub-table, its version and the sections
// received and expected; per service, the tables its last_table_id announces.
// From them: whether a section is new, whether the guide is complete, and how far.
#pragma once

#include "bytes/hash_index.h"
#include "bytes/sub_table.h"
#include "events/event_header.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Sub-tables beyond this many are not followed: the schedule's completeness is
// then not known. Services are bounded alike.
constexpr uint32_t maxScheduleSubTables = 65536;
constexpr uint32_t maxScheduleServices = 65536;

// The two ranges of event tables: those of the actual transport stream (0x4E,
// 0x50 to 0x5F) and those of other transport streams (0x4F, 0x60 to 0x6F).
enum class ScheduleRange : uint8_t { Actual, Other };
constexpr int scheduleRangeCount = 2;

// One sub-table: (table_id, service_id, transport_stream_id,
// original_network_id), the sections received of its present version, and what
// its sections announce of the rest.
struct ScheduleSubTable {
    uint8_t tableId;
    uint16_t serviceId;
    uint16_t transportStreamId;
    uint16_t originalNetworkId;
    uint32_t service;          // index of its service
    SubTableSections sections; // its version, last_section_number and sections come
    uint8_t segmentLast[32];   // per segment of eight: its last section, 0xFF while unknown
    uint16_t expectedCount;    // sections that will come: 0 to lastSection, less the segments' ends
    uint16_t receivedCount;    // of those, how many have come
    uint8_t versionsMet;       // versions met in the run, up to 255
};

// One service of one range: the tables its schedule sections announce, those
// met, and, for a service of the actual transport stream's SDT, its EIT flags.
struct ScheduleService {
    uint16_t serviceId;
    uint16_t transportStreamId;
    uint16_t originalNetworkId;
    ScheduleRange range;
    uint8_t lastTableId;          // of its schedule, 0 while no schedule section has come
    uint16_t scheduleMet;         // one bit per schedule table_id of the range (low nibble)
    bool presentFollowingMet;     // a sub-table of 0x4E or 0x4F
    uint32_t countedTables;       // its sub-tables of the table set
    bool flaggedSchedule;         // EIT_schedule_flag in the actual SDT
    bool flaggedPresentFollowing; // EIT_present_following_flag in the actual SDT
    uint32_t missingTables;       // announced tables of the table set not met yet
    bool unmetFlag;               // a flag of the table set whose tables have not come
};

struct ScheduleBitmaps {
    // The table set that counts: table_ids that agree with the filter in every bit of
    // the mask (-n, -m, -p); a mask of 0 counts every event table.
    uint8_t tableFilter = 0;
    uint8_t tableMask = 0;
    uint64_t seed = 0; // of the index hash, drawn when the first index is built

    ScheduleSubTable* tables = nullptr;
    uint32_t tableCount = 0;
    uint32_t tableRoom = 0;
    HashIndex tableIndex; // from the packed key of a sub-table

    ScheduleService* services = nullptr;
    uint32_t serviceCount = 0;
    uint32_t serviceRoom = 0;
    HashIndex serviceIndex; // from the packed key of a service

    // Past a bound, or out of memory: completeness is no longer known.
    bool overflowed = false;

    // The carousel's reference section: the first of the run, or the first
    // schedule section once one comes after present/following ones (the
    // slowest class of table met), and whether it has come round again.
    // referenceChanges counts the references taken, for a caller that times
    // the round.
    bool started = false;
    bool referenceIsSchedule = false;
    uint32_t referenceChanges = 0;
    uint8_t firstTableId = 0;
    uint16_t firstServiceId = 0;
    uint16_t firstStreamId = 0;
    uint16_t firstNetworkId = 0;
    uint8_t firstSection = 0;
    bool turned = false;

    // Running totals over the sub-tables and services of the table set.
    uint32_t countedTables = 0;
    uint32_t incompleteTables = 0;
    uint64_t expectedSections = 0;
    uint64_t receivedSections = 0;
    uint64_t missingTables = 0; // announced tables not met, over all services
    uint32_t unmetFlagged = 0;  // services of the actual SDT whose flagged tables have not come
};

// Starts afresh with the table set of -n, -m and -p; frees what was held.
void resetScheduleBitmaps(ScheduleBitmaps& bitmaps, uint8_t tableFilter, uint8_t tableMask);
void freeScheduleBitmaps(ScheduleBitmaps& bitmaps);

// Whether a table_id belongs to the table set.
bool countsInSchedule(const ScheduleBitmaps& bitmaps, uint8_t tableId);

enum class SectionNews : uint8_t {
    New,     // its bit was not set in its sub-table's present version
    Repeat,  // received before, or of an older version
    Unknown, // not followed: past the bounds, or a header that contradicts itself
    Churn,   // new, of a sub-table in its third version or later in the run: no news
};

// Records one event section.
SectionNews takeScheduleSection(ScheduleBitmaps& bitmaps, const EventSectionHeader& header);

// A service of an SDT with its EIT flags (range Actual for the actual
// transport stream's table, Other for the others'): one whose flags name
// tables of the table set must be met before the schedule is complete.
void flagScheduleService(ScheduleBitmaps& bitmaps, uint16_t serviceId, uint16_t transportStreamId,
                         uint16_t originalNetworkId, bool schedule, bool presentFollowing,
                         ScheduleRange range = ScheduleRange::Actual);

// Every sub-table met has its expected sections, every service met has every
// table up to its last_table_id, every flagged service has been met, and the
// first section of the run has come round again.
bool scheduleComplete(const ScheduleBitmaps& bitmaps);
// At least one sub-table of the table set is known.
bool scheduleKnown(const ScheduleBitmaps& bitmaps);
// The share of the expected sections received, in whole percent, rounded down;
// 100 only when the schedule is complete. A table announced and not met, and a
// flagged service not met, count as one section expected.
int32_t scheduleShare(const ScheduleBitmaps& bitmaps);

// The first section of the run is looked for again: a new multiplex counts
// its carousel's cycle from its own first section.
void restartScheduleCycle(ScheduleBitmaps& bitmaps);
// Whether the service's schedule came whole, from any multiplex: a schedule
// table of it met, every table its last_table_id announces met, and every
// sub-table of it in the table set complete.
bool serviceScheduleWhole(const ScheduleBitmaps& bitmaps, uint16_t serviceId);

// The end report's figures for one range.
struct ScheduleShortfall {
    uint16_t serviceId;
    uint16_t transportStreamId;
    uint32_t missing;
};
constexpr int maxReportedShortfalls = 5;
struct ScheduleRangeReport {
    uint32_t services = 0; // met, with a sub-table of the table set
    uint64_t received = 0;
    uint64_t expected = 0;
    ScheduleShortfall most[maxReportedShortfalls] = {};
    int mostCount = 0; // services with sections missing, most first, at most five
};
ScheduleRangeReport reportScheduleRange(const ScheduleBitmaps& bitmaps, ScheduleRange range);

// The report's lines: per range with a service, "Schedule (actual): 31 services,
// 1,204 of 1,230 sections" and, where sections are missing, the services that
// miss most and what is awaited (a table announced and not met, a service
// flagged in the SDT and not met, the first maxReportedAwaited of them); where
// every section met is in but the carousel's reference section has not come
// round again, a line that says so.
constexpr uint64_t maxReportedAwaited = 5;
void writeScheduleReport(const ScheduleBitmaps& bitmaps, FILE* to);
