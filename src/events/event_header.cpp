// SPDX-License-Identifier: GPL-2.0-or-later
// The one reading of an event section's header, through the byte view.
#include "events/event_header.h"

#include "bytes/section_header.h"

namespace {

// After the long header: transport_stream_id, original_network_id,
// segment_last_section_number and last_table_id.
constexpr size_t eventFieldBytes = 6;

} // namespace

bool readEventSectionHeader(const uint8_t* section, int32_t length, EventSectionHeader& header) {
    if (length < 0 ||
        static_cast<size_t>(length) < sectionHeaderBytes + eventFieldBytes + sectionCrcBytes)
        return false;
    ByteView view = viewOf(section, static_cast<size_t>(length) - sectionCrcBytes);
    SectionHeader head = readSectionHeader(view);
    header.tableId = head.tableId;
    header.serviceId = head.tableIdExtension;
    header.version = head.version;
    header.sectionNumber = head.sectionNumber;
    header.lastSectionNumber = head.lastSectionNumber;
    header.transportStreamId = takeU16(view);
    header.originalNetworkId = takeU16(view);
    header.segmentLastSectionNumber = takeU8(view);
    header.lastTableId = takeU8(view);
    header.events = view;
    // A next version (current_next_indicator 0) is not valid yet: its sections
    // are no part of the sub-table.
    return !view.bad && head.currentNext && isEventTable(header.tableId);
}
