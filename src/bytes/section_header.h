// SPDX-License-Identifier: GPL-2.0-or-later
// The long form of a table section's header (ISO/IEC 13818-1): its first eight
// bytes, read once through the byte view into one record.
#pragma once

#include "bytes/byte_view.h"

#include <cstddef>
#include <cstdint>

// The bytes of the long header, and of the CRC_32 that ends the section.
constexpr size_t sectionHeaderBytes = 8;
constexpr size_t sectionCrcBytes = 4;

struct SectionHeader {
    uint8_t tableId = 0;
    uint16_t sectionLength = 0;
    uint16_t tableIdExtension = 0; // service_id of an EIT, transport_stream_id of an SDT
    uint8_t version = 0;           // version_number, 0 to 31
    // current_next_indicator: 0 announces a version that is not valid yet.
    bool currentNext = false;
    uint8_t sectionNumber = 0;
    uint8_t lastSectionNumber = 0;
    bool whole = false; // all eight bytes lie inside the section
};

// Reads the header off the front of the section; the view goes on after it. A
// section shorter than the header gives what lies inside it and whole false.
inline SectionHeader readSectionHeader(ByteView& section) {
    SectionHeader header;
    header.tableId = takeU8(section);
    header.sectionLength = takeLength12(section);
    header.tableIdExtension = takeU16(section);
    uint8_t versionByte = takeU8(section);
    header.version = (versionByte >> 1) & 0x1F;
    header.currentNext = (versionByte & 0x01) != 0;
    header.sectionNumber = takeU8(section);
    header.lastSectionNumber = takeU8(section);
    header.whole = !section.bad;
    return header;
}
