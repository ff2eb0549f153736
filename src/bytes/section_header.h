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
// section shorter than the header gives its table_id alone (0 for none), whole
// false and a bad view.
inline SectionHeader readSectionHeader(ByteView& section) {
    SectionHeader header;
    header.tableId = peekU8(section, 0);
    const uint8_t* bytes = takeBytes(section, sectionHeaderBytes);
    if (bytes == nullptr) return header;
    header.sectionLength = static_cast<uint16_t>(((bytes[1] & 0x0F) << 8) | bytes[2]);
    header.tableIdExtension = static_cast<uint16_t>((bytes[3] << 8) | bytes[4]);
    header.version = (bytes[5] >> 1) & 0x1F;
    header.currentNext = (bytes[5] & 0x01) != 0;
    header.sectionNumber = bytes[6];
    header.lastSectionNumber = bytes[7];
    header.whole = true;
    return header;
}

// version_number counts modulo 32: how far version lies ahead of stored. From
// 1 to 15 it is newer, from 16 to 31 older.
constexpr uint8_t versionsAhead(uint8_t version, uint8_t stored) {
    return static_cast<uint8_t>((version - stored) & 0x1F);
}
