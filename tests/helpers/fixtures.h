// SPDX-License-Identifier: GPL-2.0-or-later
// Builds DVB sections, events and descriptors for tests, with every length field
// and the CRC_32 computed.
#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Text as the bytes of a broadcast field, as written (no selector added).
Bytes bytesOf(const std::string& text);
Bytes concat(std::initializer_list<Bytes> parts);
void append(Bytes& to, const Bytes& more);

// CRC-32/MPEG-2, computed bit by bit, independent of the program's own.
uint32_t fixtureCrc32(const uint8_t* data, size_t length);

// A descriptor: tag, length, body.
Bytes descriptor(uint8_t tag, const Bytes& body);
Bytes shortEvent(const std::string& lang, const Bytes& name, const Bytes& text);
struct ExtendedItem {
    Bytes description;
    Bytes text;
};
Bytes extendedEvent(uint8_t number, uint8_t last, const std::string& lang,
                    const std::vector<ExtendedItem>& items, const Bytes& text);
// content: pairs of (nibbles, user_byte).
Bytes contentDescriptor(const std::vector<std::pair<uint8_t, uint8_t>>& entries);
Bytes componentDescriptor(uint8_t streamContent, uint8_t componentType, const std::string& lang);
// ratings: pairs of (country, rating).
Bytes ratingDescriptor(const std::vector<std::pair<std::string, uint8_t>>& entries);
// One content identifier entry with crid_location 0.
Bytes cridEntry(uint8_t cridType, const Bytes& crid);

// start_time bytes (MJD and BCD) of a UTC instant, and BCD duration bytes.
Bytes startTimeOf(time_t instant);
Bytes durationOf(int hours, int minutes, int seconds);

struct EventFixture {
    uint16_t eventId = 1;
    Bytes startTime;   // 5 bytes; empty means about an hour from now, with no 0x47 byte
    Bytes duration;    // 3 bytes; empty means 01:00:00
    Bytes descriptors; // the descriptor loop, back to back
    uint8_t runningStatus = 4;
};
Bytes eventBytes(const EventFixture& event);

struct SectionFixture {
    uint8_t tableId = 0x4E;
    uint16_t serviceId = 1;
    uint8_t version = 0;
    uint8_t sectionNumber = 0;
    uint8_t lastSectionNumber = 0;
    uint16_t transportStreamId = 1;
    uint16_t originalNetworkId = 1;
    uint8_t segmentLastSectionNumber = 0;
    uint8_t lastTableId = 0x4E;
    bool currentNext = true; // current_next_indicator
};
// The header of one section of a sub-table of a carousel: its table, service,
// section numbers, last table and transport stream.
SectionFixture carouselHeader(uint8_t tableId, uint16_t serviceId, uint8_t number, uint8_t last,
                              uint8_t segmentLast, uint8_t lastTableId, uint16_t streamId);
// A whole EIT section: header, events, CRC_32.
Bytes eitSection(const SectionFixture& header, const std::vector<EventFixture>& events);
Bytes eitSection(const SectionFixture& header, const Bytes& eventArea);
// A private section with the given table_id and body between the 3-byte header
// and the CRC_32; section_length is computed.
Bytes rawSection(uint8_t tableId, const Bytes& body);
// A shorthand: one section of one titled event.
Bytes titledEventSection(uint16_t serviceId, uint16_t eventId, const std::string& title,
                         uint8_t version = 0);
// The same under a header of the test's own (section numbers, tables).
Bytes titledEventSection(const SectionFixture& header, uint16_t eventId, const std::string& title);

// A sound EIT section without events: an input with a guide that has no
// programme in it.
Bytes eventlessSection(uint16_t serviceId = 1);

// A service_descriptor: service_type, provider name, service name.
Bytes serviceDescriptor(const Bytes& provider, const Bytes& name, uint8_t serviceType = 0x01);

// One entry of an SDT's service loop. eitFlags: EIT_schedule_flag (2) and
// EIT_present_following_flag (1).
struct ServiceFixture {
    uint16_t serviceId;
    Bytes descriptors;
    uint8_t eitFlags = 0;
};

struct SdtFixture {
    uint8_t tableId = 0x42;
    uint16_t transportStreamId = 1;
    uint8_t version = 0;
    uint8_t sectionNumber = 0;
    uint8_t lastSectionNumber = 0;
    bool currentNext = true; // current_next_indicator
    uint16_t originalNetworkId = 0x2001;
};
// A whole SDT section.
Bytes sdtSection(const SdtFixture& header, const std::vector<ServiceFixture>& services);
// An SDT of the actual transport stream without services: one section, so the
// service names are settled once it has come round again.
Bytes settlingSdt();
// A service named by a service_descriptor of provider "Provider".
ServiceFixture namedService(uint16_t serviceId, const std::string& name, uint8_t eitFlags = 0);

// The time and date section (TDT, table_id 0x70, without a CRC) and a time
// offset section (TOT, 0x73, with an empty descriptor loop) of a UTC instant.
Bytes tdtSection(time_t utc);
Bytes totSection(time_t utc);

// Reads back, independently of the program: whether a descriptor loop holds a
// short event descriptor with a non-empty event name; the search stops at a
// descriptor that runs past the loop.
bool loopHasTitle(const uint8_t* loop, size_t length);
