// SPDX-License-Identifier: GPL-2.0-or-later
// nightjar_make_ts: writes a large recorded transport stream for the benchmarks:
// a realistic EIT schedule carousel on PID 0x12 among video, audio, PSI and null
// packets, every PID with a continuous continuity_counter.
#include "helpers/ts_mux.h"
#include "stream_model.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr size_t packetBytes = 188;

void usage(const char* name) {
    fprintf(stderr,
            "usage: %s MIB OUTPUT [EIT_EVERY] [PACKET_SIZE]\n"
            "  Writes MIB mebibytes of 188-byte packets (or PACKET_SIZE: 192, 204): one\n"
            "  packet in EIT_EVERY (default 16) carries the EIT schedule of 30 services over\n"
            "  8 days from today's midnight (UTC) on PID 0x12, sent round after round; the\n"
            "  others are video (PID 0x100), audio (0x101), PAT, PMT and null packets.\n"
            "  A summary goes to stderr.\n",
            name);
    exit(2);
}

bool parseCount(const char* text, unsigned long low, unsigned long high, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    value = strtoul(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// The EIT carousel as 188-byte packets; their counters are stamped when written.
std::vector<Bytes> eitPackets(uint64_t& events) {
    StreamShape shape;
    shape.services = 30;
    shape.days = 8;
    shape.eventsPerDay = 48;
    shape.firstStart = todayMidnightUtc();
    ScheduleSections schedule = buildSchedule(shape);
    events = schedule.events;
    TsMuxOptions options;
    options.backToBack = true;
    Bytes muxed = muxSections(schedule.sections, options);
    std::vector<Bytes> packets;
    for (size_t at = 0; at + packetBytes <= muxed.size(); at += packetBytes)
        packets.emplace_back(muxed.begin() + static_cast<long>(at),
                             muxed.begin() + static_cast<long>(at + packetBytes));
    return packets;
}

// Packets of the other PIDs, in the order they come: mostly video, some audio,
// now and then PAT, PMT or a null packet.
struct OtherPid {
    uint16_t pid;
    int weight;
};
constexpr OtherPid otherPids[] = {
    {0x0100, 80}, {0x0101, 12}, {0x0000, 2}, {0x1000, 2}, {0x1FFF, 4}};

std::vector<Bytes> otherTemplates(std::mt19937& random) {
    std::vector<Bytes> templates;
    for (const OtherPid& other : otherPids) {
        TsPacketFields fields;
        fields.pid = other.pid;
        Bytes payload(184);
        for (uint8_t& byte : payload)
            byte = static_cast<uint8_t>(random());
        templates.push_back(tsPacket(fields, payload));
    }
    return templates;
}

struct Writer {
    FILE* out;
    size_t packetSize;
    uint32_t index = 0;
    uint64_t bytes = 0;
};

bool writePacket(Writer& writer, Bytes packet, uint8_t counter) {
    packet[3] = static_cast<uint8_t>((packet[3] & 0xF0) | (counter & 0x0F));
    Bytes framed = framedPacket(packet, writer.packetSize, writer.index++);
    writer.bytes += framed.size();
    return fwrite(framed.data(), 1, framed.size(), writer.out) == framed.size();
}

} // namespace

int main(int argc, char** argv) {
    unsigned long mebibytes = 0;
    unsigned long eitEvery = 16;
    unsigned long packetSize = 188;
    if (argc < 3 || argc > 5 || !parseCount(argv[1], 1, 1 << 20, mebibytes) ||
        (argc >= 4 && !parseCount(argv[3], 1, 100000, eitEvery)) ||
        (argc == 5 && !parseCount(argv[4], 188, 204, packetSize)) ||
        (packetSize != 188 && packetSize != 192 && packetSize != 204))
        usage(argv[0]);

    uint64_t events = 0;
    std::vector<Bytes> eit = eitPackets(events);
    std::mt19937 random(20240601u);
    std::vector<Bytes> others = otherTemplates(random);
    std::vector<int> weights;
    for (const OtherPid& other : otherPids)
        weights.push_back(other.weight);
    std::discrete_distribution<size_t> pick(weights.begin(), weights.end());

    FILE* out = strcmp(argv[2], "-") == 0 ? stdout : fopen(argv[2], "wb");
    if (out == nullptr) {
        fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[2], strerror(errno));
        return 1;
    }
    static char buffer[1 << 20];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    Writer writer{out, packetSize};
    const uint64_t target = uint64_t{mebibytes} << 20;
    uint8_t counters[sizeof otherPids / sizeof otherPids[0]] = {};
    uint8_t eitCounter = 0;
    uint64_t eitSent = 0;
    bool written = true;
    while (written && writer.bytes + packetSize <= target) {
        if (writer.index % eitEvery == 0) {
            written = writePacket(writer, eit[eitSent % eit.size()], eitCounter++);
            eitSent += 1;
            continue;
        }
        size_t which = pick(random);
        written = writePacket(writer, others[which], counters[which]++);
    }
    if (!written || fflush(out) != 0 || (out != stdout && fclose(out) != 0)) {
        fprintf(stderr, "%s: error writing %s: %s\n", argv[0], argv[2], strerror(errno));
        return 1;
    }
    fprintf(stderr,
            "events=%llu eit_packets_per_round=%zu eit_packets=%llu rounds=%.2f packets=%u "
            "total_bytes=%llu\n",
            static_cast<unsigned long long>(events), eit.size(),
            static_cast<unsigned long long>(eitSent),
            static_cast<double>(eitSent) / static_cast<double>(eit.size()), writer.index,
            static_cast<unsigned long long>(writer.bytes));
    return 0;
}
