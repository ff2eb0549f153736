// SPDX-License-Identifier: GPL-2.0-or-later
// Builders of DVB test fixtures: descriptors, events and sections with their
// lengths and CRC_32 computed.
#include "helpers/fixtures.h"

#include <stdexcept>

// Builds broadcast tables as bytes, from the inside out: descriptors fill an event's loop, events
// fill a section body, and rawSection() wraps the body with its length and CRC; only the TDT goes
// without that step. Numbers wider than a byte are written high byte first. A length too big for
// its field throws std::length_error instead of being cut. The builders share no state, but an
// event without a start time depends on the clock through defaultStartTime().
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        append(all, part);
    return all;
}

uint32_t fixtureCrc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        // The byte enters at the top of the register, so the eight shifts below push its bits out
        // through bit 31, highest first. Each 1 that leaves brings in the polynomial; there is no
        // reflection and no final XOR.
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Guards the one-byte length fields: 255 passes and 256 throws, where a bare cast would write 0
// and make a malformed fixture.
static uint8_t checkedByte(size_t value) {
    if (value > 255) throw std::length_error("fixture field longer than 255 bytes");
    return static_cast<uint8_t>(value);
}

static Bytes langBytes(const std::string& lang) {
    Bytes code = bytesOf(lang);
    // The field is three bytes wide whatever the text: "en" gets a zero byte after it, and "engl"
    // loses its last letter.
    code.resize(3, 0);
    return code;
}

Bytes descriptor(uint8_t tag, const Bytes& body) {
    return concat({{tag, checkedByte(body.size())}, body});
}

Bytes shortEvent(const std::string& lang, const Bytes& name, const Bytes& text) {
    return descriptor(
        0x4D,
        concat(
            {langBytes(lang), {checkedByte(name.size())}, name, {checkedByte(text.size())}, text}));
}

Bytes extendedEvent(uint8_t number, uint8_t last, const std::string& lang,
                    const std::vector<ExtendedItem>& items, const Bytes& text) {
    Bytes itemBytes;
    for (const ExtendedItem& item : items)
        append(itemBytes, concat({{checkedByte(item.description.size())},
                                  item.description,
                                  {checkedByte(item.text.size())},
                                  item.text}));
    // number takes the high four bits and last the low four, so part 1 with a last number of 2
    // gives 0x12.
    return descriptor(0x4E, concat({{static_cast<uint8_t>((number << 4) | (last & 0x0F))},
                                    langBytes(lang),
                                    {checkedByte(itemBytes.size())},
                                    itemBytes,
                                    {checkedByte(text.size())},
                                    text}));
}

Bytes contentDescriptor(const std::vector<std::pair<uint8_t, uint8_t>>& entries) {
    Bytes body;
    for (auto [nibbles, user] : entries)
        append(body, {nibbles, user});
    return descriptor(0x54, body);
}

Bytes componentDescriptor(uint8_t streamContent, uint8_t componentType, const std::string& lang) {
    return descriptor(0x50,
                      concat({{static_cast<uint8_t>(0xF0 | streamContent), componentType, 0x01},
                              langBytes(lang)}));
}

// Four bytes per entry and no count, so 63 entries fill 252 bytes and a 64th makes descriptor()
// throw.
Bytes ratingDescriptor(const std::vector<std::pair<std::string, uint8_t>>& entries) {
    Bytes body;
    for (const auto& [country, rating] : entries)
        append(body, concat({langBytes(country), {rating}}));
    return descriptor(0x55, body);
}

Bytes cridEntry(uint8_t cridType, const Bytes& crid) {
    return concat({{static_cast<uint8_t>(cridType << 2)}, {checkedByte(crid.size())}, crid});
}

// One decimal digit per half byte, so 47 becomes 0x47. This holds for 0 to 99 only, as a byte has
// room for two digits.
static uint8_t bcd(int value) {
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

// A 16-bit day number, then six BCD digits. For 90061, which is one day and 3661 seconds, the day
// is 40588 (0x9E8C) and the bytes are 9E 8C 01 01 01.
Bytes startTimeOf(time_t instant) {
    long days = static_cast<long>(instant / 86400);
    long seconds = static_cast<long>(instant % 86400);
    long mjd = 40587 + days; // 1 January 1970 is MJD 40587
    return {static_cast<uint8_t>(mjd >> 8), static_cast<uint8_t>(mjd),
            bcd(static_cast<int>(seconds / 3600)), bcd(static_cast<int>(seconds / 60 % 60)),
            bcd(static_cast<int>(seconds % 60))};
}

Bytes durationOf(int hours, int minutes, int seconds) {
    return {bcd(hours), bcd(minutes), bcd(seconds)};
}

// An hour from now, to the minute, moved on to the first minute whose start_time
// holds no 0x47 byte (a minute of 47, an MJD byte of 0x47): a sync byte in the
// fields would make what a test's stream looks like depend on the clock.
Bytes defaultStartTime() {
    time_t start = time(nullptr) / 60 * 60 + 3600;
    for (;;) {
        Bytes bytes = startTimeOf(start);
        bool syncByte = false;
        for (uint8_t byte : bytes)
            syncByte = syncByte || byte == 0x47;
        if (!syncByte) return bytes;
        // One step is enough to leave minute 47, but a day number with a 0x47 byte lasts until
        // midnight UTC, so the search may step through many minutes to reach the next day.
        start += 60;
    }
}

Bytes eventBytes(const EventFixture& event) {
    Bytes start = event.startTime.empty() ? defaultStartTime() : event.startTime;
    Bytes duration = event.duration.empty() ? durationOf(1, 0, 0) : event.duration;
    size_t loop = event.descriptors.size();
    // The loop length has 12 bits. This limit keeps loop >> 8 below 0x10, clear of the running
    // status in the top three bits of the same byte.
    if (loop > 0x0FFF) throw std::length_error("descriptor loop longer than 4095 bytes");
    return concat({{static_cast<uint8_t>(event.eventId >> 8), static_cast<uint8_t>(event.eventId)},
                   start,
                   duration,
                   {static_cast<uint8_t>((event.runningStatus << 5) | (loop >> 8)),
                    static_cast<uint8_t>(loop)},
                   event.descriptors});
}

Bytes rawSection(uint8_t tableId, const Bytes& body) {
    // section_length counts what follows it, the body and the four CRC bytes: an 8-byte body gives
    // 12, written as F0 0C.
    size_t sectionLength = body.size() + 4;
    if (sectionLength > 0x0FFF)
        throw std::length_error("section longer than section_length allows");
    Bytes section = concat({{tableId, static_cast<uint8_t>(0xF0 | (sectionLength >> 8)),
                             static_cast<uint8_t>(sectionLength)},
                            body});
    // The CRC covers the header too, so the length must be in place first. Appended high byte
    // first, it makes the CRC over the whole section come out as zero.
    uint32_t crc = fixtureCrc32(section.data(), section.size());
    append(section, {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                     static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    return section;
}

// Puts 11 header bytes before the events, so a section without events has a section_length of 15.
// The version shares its byte with the current flag: version 3, current, gives 0xC7. Only the low
// five bits of the version are kept.
Bytes eitSection(const SectionFixture& h, const Bytes& eventArea) {
    Bytes body = concat(
        {{static_cast<uint8_t>(h.serviceId >> 8), static_cast<uint8_t>(h.serviceId),
          static_cast<uint8_t>(0xC0 | ((h.version & 0x1F) << 1) | (h.currentNext ? 1 : 0)),
          h.sectionNumber, h.lastSectionNumber, static_cast<uint8_t>(h.transportStreamId >> 8),
          static_cast<uint8_t>(h.transportStreamId), static_cast<uint8_t>(h.originalNetworkId >> 8),
          static_cast<uint8_t>(h.originalNetworkId), h.segmentLastSectionNumber, h.lastTableId},
         eventArea});
    return rawSection(h.tableId, body);
}

Bytes eitSection(const SectionFixture& header, const std::vector<EventFixture>& events) {
    Bytes area;
    for (const EventFixture& event : events)
        append(area, eventBytes(event));
    return eitSection(header, area);
}

Bytes titledEventSection(uint16_t serviceId, uint16_t eventId, const std::string& title,
                         uint8_t version) {
    SectionFixture header;
    header.serviceId = serviceId;
    header.version = version;
    return titledEventSection(header, eventId, title);
}

Bytes titledEventSection(const SectionFixture& header, uint16_t eventId, const std::string& title) {
    EventFixture event;
    event.eventId = eventId;
    event.descriptors = shortEvent("eng", bytesOf(title), {});
    return eitSection(header, {event});
}

Bytes eventlessSection(uint16_t serviceId) {
    SectionFixture header;
    header.serviceId = serviceId;
    // The vector type is spelled out because a bare {} would fit both eitSection() overloads and
    // not compile.
    return eitSection(header, std::vector<EventFixture>{});
}

bool loopHasTitle(const uint8_t* loop, size_t length) {
    size_t at = 0;
    while (at + 2 <= length) {
        size_t size = 2 + loop[at + 1];
        if (at + size > length) return false;
        // Byte 5 is the name's length, after the tag, the length and three language bytes. The
        // size test keeps that read inside this descriptor. One with an empty name is passed over,
        // as a later one may hold a title.
        if (loop[at] == 0x4D && size >= 6 && loop[at + 5] != 0) return true;
        at += size;
    }
    return false;
}

// The two lengths are cast without a check, but both fields are part of the body that descriptor()
// measures, so one too long for its byte still throws.
Bytes serviceDescriptor(const Bytes& provider, const Bytes& name, uint8_t serviceType) {
    return descriptor(0x48, concat({{serviceType, static_cast<uint8_t>(provider.size())},
                                    provider,
                                    {static_cast<uint8_t>(name.size())},
                                    name}));
}

Bytes sdtSection(const SdtFixture& h, const std::vector<ServiceFixture>& services) {
    Bytes body = {static_cast<uint8_t>(h.transportStreamId >> 8),
                  static_cast<uint8_t>(h.transportStreamId),
                  static_cast<uint8_t>(0xC0 | ((h.version & 0x1F) << 1) | (h.currentNext ? 1 : 0)),
                  h.sectionNumber,
                  h.lastSectionNumber,
                  static_cast<uint8_t>(h.originalNetworkId >> 8),
                  static_cast<uint8_t>(h.originalNetworkId),
                  0xFF};
    for (const ServiceFixture& service : services) {
        // A loop too long for the 12-bit length is caught by rawSection(), whose limit covers the
        // whole section.
        size_t length = service.descriptors.size();
        append(body, {static_cast<uint8_t>(service.serviceId >> 8),
                      static_cast<uint8_t>(service.serviceId),
                      static_cast<uint8_t>(0xFC | (service.eitFlags & 0x03)),
                      static_cast<uint8_t>(0x80 | (length >> 8)), static_cast<uint8_t>(length)});
        append(body, service.descriptors);
    }
    return rawSection(h.tableId, body);
}

ServiceFixture namedService(uint16_t serviceId, const std::string& name, uint8_t eitFlags) {
    return {serviceId, serviceDescriptor(bytesOf("Provider"), bytesOf(name)), eitFlags};
}

Bytes tdtSection(time_t utc) {
    return concat({{0x70, 0x70, 0x05}, startTimeOf(utc)});
}

// F0 00 is the descriptor loop's length, zero in its low 12 bits. Unlike the TDT, this table ends
// with a CRC.
Bytes totSection(time_t utc) {
    return rawSection(0x73, concat({startTimeOf(utc), {0xF0, 0x00}}));
}

Bytes settlingSdt() {
    return rawSection(0x42, {0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xFF});
}

SectionFixture carouselHeader(uint8_t tableId, uint16_t serviceId, uint8_t number, uint8_t last,
                              uint8_t segmentLast, uint8_t lastTableId, uint16_t streamId) {
    SectionFixture header;
    header.tableId = tableId;
    header.serviceId = serviceId;
    header.sectionNumber = number;
    header.lastSectionNumber = last;
    header.segmentLastSectionNumber = segmentLast;
    header.lastTableId = lastTableId;
    header.transportStreamId = streamId;
    return header;
}
