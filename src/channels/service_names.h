// SPDX-License-Identifier: GPL-2.0-or-later
// Service names from the broadcast's Service Description Table (SDT): the
// service_name of each service's service_descriptor, and whether its entry
// announces events, for the channel elements of the merged channel list.
#pragma once

#include "bytes/sub_table.h"
#include "channels/channels.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstddef>
#include <cstdint>

struct ServiceName {
    uint16_t serviceId;
    bool actual;          // listed in the SDT of the actual transport stream
    bool announcesEvents; // an entry sets EIT_schedule_flag or EIT_present_following_flag
    char* name;           // converted and escaped
};

// At most one record per service_id, so the list is bounded by 65536 records.
struct ServiceList {
    ServiceName* records = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;
    int32_t* slotOf = nullptr; // per service_id: its record's index + 1, 0 for none
    size_t nameBytes = 0;      // what the records and their names take
};

// One sub-table, (table_id, transport_stream_id, original_network_id): its
// sections seen for its present version.
struct SubTable {
    uint8_t tableId;
    uint16_t transportStreamId;
    uint16_t originalNetworkId;
    SubTableSections sections;
};

// Sub-tables beyond this many are not tracked; the hold's limits still end it.
constexpr int maxSubTables = 64;

struct Carousel {
    SubTable tables[maxSubTables];
    int count = 0;
    bool started = false; // the first section is known
    uint8_t firstTableId = 0;
    uint16_t firstStreamId = 0;
    uint16_t firstNetworkId = 0;
    uint8_t firstSection = 0;
    bool turned = false; // the first section has come round again
};

// The run's services and the SDT sub-tables seen. freeServiceNames gives back
// the memory.
struct ServiceNames {
    ServiceList services;
    Carousel carousel;
};
void freeServiceNames(ServiceNames& names);

// Takes the services of one sound SDT section (table_id 0x42 or 0x46); the
// first name met for a service_id wins.
void takeServiceSection(ServiceNames& names, ConverterCache& texts, const uint8_t* section,
                        int32_t length);

// The EIT flags of one service entry of an SDT section.
struct ServiceEitFlags {
    uint16_t serviceId;
    uint16_t transportStreamId;
    uint16_t originalNetworkId;
    bool schedule;         // EIT_schedule_flag
    bool presentFollowing; // EIT_present_following_flag
};

// Hands each service entry of one sound SDT section to visit, in order; a
// section that takeServiceSection passes over gives none.
void visitServiceFlags(const uint8_t* section, int32_t length,
                       void (*visit)(void* target, const ServiceEitFlags& flags), void* target);

// True once every SDT sub-table seen so far is complete from section 0 to its
// last_section_number and the first SDT section seen has come round again.
bool serviceTableSettled(const ServiceNames& names);
// The SDT's first section is looked for again: a new multiplex settles its
// table by its own round.
void restartServiceCarousel(ServiceNames& names);

// True once a sound SDT section has been taken: the input carries an SDT.
bool serviceTableSeen(const ServiceNames& names);

// The record of the service, or nullptr when the SDT gave it no name.
const ServiceName* serviceNameOf(const ServiceNames& names, uint16_t serviceId);

// The named services in the order of their channel elements: those of the
// actual transport stream first, then the others, each by service_id, so that
// the order does not depend on where in the carousel the input began. An array of
// names.services.count records that the caller frees; nullptr when there is none or no memory.
const ServiceName** servicesInOrder(const ServiceNames& names);
