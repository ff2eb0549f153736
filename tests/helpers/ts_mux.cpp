// SPDX-License-Identifier: GPL-2.0-or-later
// The test muxer: sections on PID 0x12 cut into transport stream packets, with
// pointer_field, adaptation fields, stuffing, other PIDs and chosen faults.
#include "helpers/ts_mux.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Sections are first joined into one run of bytes beside a list of their start offsets.
// muxSections walks that run, nextChunk decides how far each packet reaches, tsPacket lays the
// bytes out as 188, and framedPacket widens them to the size asked for on the way out. Dropped,
// doubled and damaged packets do not change how the run is cut, so the same options without faults
// give the same split. Packets of other PIDs come from a cycle with its own count.
constexpr size_t packetBytes = 188;
constexpr size_t payloadBytes = 184;
constexpr size_t noStart = static_cast<size_t>(-1);

// Binary search, so starts must be in ascending order; a start exactly at position counts. With
// starts {0, 200}, position 183 gives 200 and position 201 gives noStart.
size_t firstStartFrom(const std::vector<size_t>& starts, size_t position) {
    auto found = std::lower_bound(starts.begin(), starts.end(), position);
    return found == starts.end() ? noStart : *found;
}

// An adaptation field of the given size behind its length byte: flags 0, then
// stuffing.
Bytes adaptationField(size_t size) {
    // Size 0 gives an empty field: the length byte that tsPacket writes is then 0 and is the whole
    // field, one byte of stuffing.
    Bytes field;
    if (size > 0) field.push_back(0x00);
    while (field.size() < size)
        field.push_back(0xFF);
    return field;
}

// Where the payload of a packet that begins at position ends, and whether a
// section starts in it (then pointer_field comes first).
struct Chunk {
    size_t end;
    bool unitStart;
    size_t firstStart;
};

Chunk nextChunk(const std::vector<size_t>& starts, size_t position, size_t capacity,
                bool backToBack, size_t dataSize) {
    Chunk chunk{0, false, firstStartFrom(starts, position)};
    size_t next = chunk.firstStart;
    // Apart from behind the leading tail, a section starts a packet of its own
    // unless sections go back to back.
    bool mayStartHere =
        backToBack || next == position || starts.empty() || position < starts.front();
    // pointer_field takes one byte, so a section may start here only if at least one of its own
    // bytes fits too. Take two 200-byte sections and capacity 184: the first packet ends at 183,
    // and the second finds a start at 200. Back to back, that section starts there with
    // pointer_field 17; otherwise the packet stops at 200 and the next one begins the section.
    if (next != noStart && next < position + capacity - 1 && mayStartHere) {
        chunk.unitStart = true;
        chunk.end = position + capacity - 1;
        size_t after = firstStartFrom(starts, next + 1);
        // Without backToBack the packet also stops before a second section: with two sections of
        // 100 bytes the first packet ends at 100, not 183.
        if (!backToBack && after != noStart && after < chunk.end) chunk.end = after;
    } else {
        // A section that would start on the last byte waits for the next packet:
        // stuffing fills the one byte.
        chunk.end = position + capacity;
        if (next != noStart && next < chunk.end) chunk.end = next;
    }
    chunk.end = std::min(chunk.end, dataSize);
    return chunk;
}

} // namespace

Bytes tsPacket(const TsPacketFields& fields, const Bytes& payload) {
    uint8_t control = static_cast<uint8_t>(
        (fields.adaptation ? 0x20 : 0) | (fields.hasPayload ? 0x10 : 0) | (fields.counter & 0x0F));
    Bytes packet = {0x47,
                    static_cast<uint8_t>((fields.error ? 0x80 : 0) | (fields.unitStart ? 0x40 : 0) |
                                         ((fields.pid >> 8) & 0x1F)),
                    static_cast<uint8_t>(fields.pid & 0xFF), control};
    if (fields.adaptation) {
        packet.push_back(static_cast<uint8_t>(fields.adaptation->size()));
        append(packet, *fields.adaptation);
    }
    append(packet, payload);
    // Checked before the resize, which would otherwise cut an oversized packet down to 188 bytes
    // without a word.
    if (packet.size() > packetBytes) throw std::length_error("packet longer than 188 bytes");
    packet.resize(packetBytes, 0xFF);
    return packet;
}

Bytes framedPacket(const Bytes& packet, size_t packetSize, uint32_t index) {
    if (packetSize == 188) return packet;
    if (packetSize == 192) {
        // Copy permission 01 and an arrival time that starts at 0x07000000 and
        // grows by 1234 ticks a packet: the first byte is 0x47 for thousands of
        // packets, as in real recordings now and then.
        uint32_t time = (1u << 30) | ((0x07000000u + index * 1234u) & 0x3FFFFFFFu);
        Bytes framed = {static_cast<uint8_t>(time >> 24), static_cast<uint8_t>(time >> 16),
                        static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time)};
        append(framed, packet);
        return framed;
    }
    if (packetSize != 204) throw std::invalid_argument("packet size not 188, 192 or 204");
    Bytes framed = packet;
    // The even bytes change with index and wrap at 256: index 3 gives 03 47 05 47 and so on.
    for (uint32_t i = 0; i < 16; ++i)
        framed.push_back(i % 2 != 0 ? 0x47 : static_cast<uint8_t>(index + i));
    return framed;
}

Bytes otherPidPacket(int index) {
    TsPacketFields fields;
    // Each PID but the null one moves its counter on once per cycle of six: indexes 1, 7 and 13
    // are PID 0x1012 with counters 0, 1 and 2.
    fields.counter = static_cast<uint8_t>((index / 6) & 0x0F);
    Bytes payload;
    switch (index % 6) {
    case 0:
        fields.pid = 0x0000;
        fields.unitStart = true;
        payload = concat(
            {{0x00}, rawSection(0x00, {0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00})});
        break;
    case 1:
        fields.pid = 0x1012;
        fields.unitStart = true;
        payload = concat({{0x00}, titledEventSection(0x7777, 1, "Trap on PID 0x1012")});
        break;
    case 2:
        fields.pid = 0x0112;
        fields.unitStart = true;
        payload = concat({{0x00}, titledEventSection(0x7777, 2, "Trap on PID 0x0112")});
        break;
    case 3:
        fields.pid = 0x0100;
        for (size_t i = 0; i < payloadBytes; ++i)
            payload.push_back(i % 2 == 0 ? 0x47 : 0x12);
        break;
    case 4:
        fields.pid = 0x0013;
        fields.unitStart = true;
        payload = Bytes(payloadBytes, 0x47);
        break;
    default:
        fields.pid = 0x1FFF;
        fields.counter = 0;
        break;
    }
    return tsPacket(fields, payload);
}

Bytes muxSections(const std::vector<Bytes>& sections, const TsMuxOptions& options) {
    Bytes data = options.leadingTail;
    std::vector<size_t> starts;
    for (const Bytes& section : sections) {
        starts.push_back(data.size());
        append(data, section);
    }
    const Bytes adaptation = adaptationField(options.adaptationBytes);
    // 183 bytes behind the length byte fill the packet exactly: 4 + 1 + 183 = 188.
    const Bytes adaptationOnly = adaptationField(payloadBytes - 1);
    Bytes out;
    uint32_t framed = 0;
    int others = 0;
    auto emit = [&](const Bytes& packet) {
        // framed counts the packets written, duplicates and other PIDs included, so the time codes
        // run on evenly where a packet was dropped.
        append(out, framedPacket(packet, options.packetSize, framed++));
    };
    uint8_t counter = options.firstCounter;
    size_t position = 0;
    for (int index = 0; position < data.size(); ++index) {
        TsPacketFields fields;
        fields.pid = options.pid;
        fields.counter = counter;
        fields.error = options.damaged.count(index) != 0;
        if (options.adaptationEvery > 0 && index % options.adaptationEvery == 0)
            fields.adaptation = &adaptation;
        // The length byte costs room as well: adaptationBytes 10 leaves 173 bytes.
        size_t capacity = payloadBytes - (fields.adaptation ? 1 + adaptation.size() : 0);
        Chunk chunk = nextChunk(starts, position, capacity, options.backToBack, data.size());
        fields.unitStart = chunk.unitStart;
        Bytes payload(data.begin() + static_cast<long>(position),
                      data.begin() + static_cast<long>(chunk.end));
        if (chunk.unitStart)
            payload.insert(payload.begin(), static_cast<uint8_t>(chunk.firstStart - position));
        Bytes packet = tsPacket(fields, payload);
        // A dropped packet still uses up its index, its bytes and its counter value, which is what
        // leaves the continuity gap. An index in both sets is dropped.
        if (options.dropped.count(index) == 0) {
            emit(packet);
            if (options.duplicated.count(index) != 0) emit(packet);
        }
        if (options.adaptationOnlyEvery > 0 &&
            index % options.adaptationOnlyEvery == options.adaptationOnlyEvery - 1) {
            TsPacketFields only;
            only.pid = options.pid;
            // The continuity counter moves only with packets that carry payload, so this one
            // repeats the value of the packet before it.
            only.counter = counter;
            only.hasPayload = false;
            only.adaptation = &adaptationOnly;
            emit(tsPacket(only, {}));
        }
        for (int other = 0; other < options.otherPacketsBetween; ++other)
            emit(otherPidPacket(others++));
        counter = static_cast<uint8_t>((counter + 1) & 0x0F);
        position = chunk.end;
    }
    return out;
}

Bytes sectionStreamOf(const std::vector<Bytes>& sections) {
    Bytes stream;
    for (const Bytes& section : sections)
        append(stream, section);
    return stream;
}
