// SPDX-License-Identifier: GPL-2.0-or-later
// The header of an event_information_section, read once per section: the
// schedule bitmaps and the event walk both take it as it was read.
#pragma once

#include "bytes/byte_view.h"

#include <cstdint>

// The fields of an event_information_section's header (EN 300 468 5.2.4), and
// the events that follow it up to the CRC_32.
struct EventSectionHeader {
    uint8_t tableId = 0;
    uint16_t serviceId = 0;
    uint8_t version = 0;
    uint8_t sectionNumber = 0;
    uint8_t lastSectionNumber = 0;
    uint16_t transportStreamId = 0;
    uint16_t originalNetworkId = 0;
    uint8_t segmentLastSectionNumber = 0;
    uint8_t lastTableId = 0;
    ByteView events; // the event loop, within the section
};

// The event information tables: present/following and schedule, actual and
// other transport stream (table_id 0x4E to 0x6F).
constexpr bool isEventTable(uint8_t tableId) {
    return tableId >= 0x4E && tableId <= 0x6F;
}

// Present/following, actual (0x4E) or other transport stream (0x4F).
constexpr bool isPresentFollowing(uint8_t tableId) {
    return tableId == 0x4E || tableId == 0x4F;
}

// Reads the 14 header bytes of an event section. False when the section is
// shorter than its header and CRC_32, its table_id is no event table's, or it
// belongs to a next version (current_next_indicator 0).
bool readEventSectionHeader(const uint8_t* section, int32_t length, EventSectionHeader& header);
