// SPDX-License-Identifier: GPL-2.0-or-later
// Recorded MPEG transport streams: the run of packets that identifies one, packet
// sync and its recovery, and reassembly of the sections carried on PID 0x12.
#include "input/ts_input.h"

#include "bytes/byte_view.h"
#include "input/crc32.h"
#include "input/event_source.h"
#include "input/section_intake.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t syncByte = 0x47;
// 188: plain packets; 192: M2TS, a 4-byte time code before each packet; 204: 16
// Reed-Solomon bytes after each. Packets are found by their sync byte, so the
// extra bytes are stepped over whichever side of the packet they lie.
constexpr size_t packetSpacings[] = {188, 192, 204};
constexpr size_t largestSpacing = 204;
constexpr size_t runPackets = 5;
constexpr uint8_t stuffingByte = 0xFF;
constexpr int32_t sectionHeaderBytes = 3;

// What the end of the held bytes means for a run that reaches past it.
enum class ShortRun : uint8_t {
    Unknown, // more bytes will come: the run cannot be told yet
    Fails,   // the input has ended: five packets are needed all the same
    Holds,   // the input has ended: the packets that are there will do
};

enum class RunTest : uint8_t { Holds, Fails, Unknown };
enum class RunSearch : uint8_t { Found, None, NeedMore };

struct PacketRun {
    RunSearch result;
    size_t at;      // Found: the first sync byte; NeedMore: the candidate to keep
    size_t spacing; // Found only
};

enum class ContinuityTest : uint8_t { Next, Duplicate, Gap };

long long inputOffset(const StreamPosition& stream, size_t at) {
    return stream.offset + static_cast<long long>(at);
}

uint16_t packetPid(ByteView packet) {
    return static_cast<uint16_t>(((peekU8(packet, 1) & 0x1F) << 8) | peekU8(packet, 2));
}

// Whether sync bytes lie at the spacing from at on, over runPackets packets.
RunTest testRun(const uint8_t* data, size_t length, size_t at, size_t spacing, ShortRun rule) {
    for (size_t index = 0; index < runPackets; ++index) {
        size_t sync = at + index * spacing;
        if (sync >= length) {
            if (rule == ShortRun::Unknown) return RunTest::Unknown;
            bool whole = rule == ShortRun::Holds && at + packetBytes <= length;
            return whole ? RunTest::Holds : RunTest::Fails;
        }
        if (data[sync] != syncByte) return RunTest::Fails;
    }
    return RunTest::Holds;
}

// The spacing to try first (the one in use before, if any), then the others.
size_t spacingsInOrder(size_t preferred, size_t (&order)[4]) {
    size_t count = 0;
    if (preferred != 0) order[count++] = preferred;
    for (size_t spacing : packetSpacings)
        if (spacing != preferred) order[count++] = spacing;
    return count;
}

// How many packets of the run at `at`, up to a limit, repeat or continue the
// counter of the packet of their PID before them: nearly all for true packets,
// about one in eight for bytes that only look like a packet header.
int continuityScore(const uint8_t* data, size_t length, size_t at, size_t spacing) {
    constexpr size_t scoredPackets = 64;
    constexpr size_t trackedPids = 16;
    uint16_t pids[trackedPids];
    uint8_t counters[trackedPids];
    size_t tracked = 0;
    int score = 0;
    for (size_t index = 0; index < scoredPackets; ++index) {
        size_t start = at + index * spacing;
        if (start + 4 > length) break;
        ByteView header = viewOf(data + start, 4);
        uint16_t pid = packetPid(header);
        uint8_t counter = peekU8(header, 3) & 0x0F;
        size_t slot = 0;
        while (slot < tracked && pids[slot] != pid)
            ++slot;
        if (slot < tracked) {
            uint8_t last = counters[slot];
            if (counter == last || counter == ((last + 1) & 0x0F)) score += 1;
            counters[slot] = counter;
        } else if (tracked < trackedPids) {
            pids[tracked] = pid;
            counters[tracked] = counter;
            tracked += 1;
        }
    }
    return score;
}

// A run of sync bytes can also come from bytes that only look like them: an M2TS
// time code byte that stays 0x47 for a while, or a PID whose low byte is 0x47.
// Both lie within four bytes of the true sync bytes, so a run with another run
// close behind it at the same spacing is settled by the continuity counters.
// Ties go to the later run for M2TS, whose time code comes before the sync byte,
// and to the earlier one otherwise.
PacketRun settleNearbyRuns(const uint8_t* data, size_t length, size_t at, size_t spacing,
                           ShortRun rule) {
    constexpr size_t nearby = 4;
    PacketRun best{RunSearch::Found, at, spacing};
    int bestScore = -1;
    for (size_t step = 1; step <= nearby; ++step) {
        RunTest test = testRun(data, length, at + step, spacing, rule);
        if (test == RunTest::Unknown) return PacketRun{RunSearch::NeedMore, at, 0};
        if (test != RunTest::Holds) continue;
        if (bestScore < 0) bestScore = continuityScore(data, length, at, spacing);
        int score = continuityScore(data, length, at + step, spacing);
        bool later = spacing == 192 ? score >= bestScore : score > bestScore;
        if (later) {
            best.at = at + step;
            bestScore = score;
        }
    }
    return best;
}

// The first run of packets at or after from. firstPacketOnly: the run must begin
// within one packet length of from.
PacketRun findPacketRun(const uint8_t* data, size_t length, size_t from, size_t preferred,
                        ShortRun rule, bool firstPacketOnly) {
    size_t order[4];
    size_t spacings = spacingsInOrder(preferred, order);
    size_t at = from;
    while (at < length) {
        const void* found = memchr(data + at, syncByte, length - at);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(found) - data);
        if (firstPacketOnly && at - from >= largestSpacing) break;
        bool unknown = false;
        for (size_t index = 0; index < spacings; ++index) {
            if (firstPacketOnly && at - from >= order[index]) continue;
            RunTest test = testRun(data, length, at, order[index], rule);
            if (test == RunTest::Holds)
                return settleNearbyRuns(data, length, at, order[index], rule);
            if (test == RunTest::Unknown) unknown = true;
        }
        if (unknown) return PacketRun{RunSearch::NeedMore, at, 0};
        at += 1;
    }
    return PacketRun{RunSearch::None, length, 0};
}

// The bytes from searchFrom up to the given input offset were skipped in a search
// for packets; spacing is that of the run found there, 0 at the end of the input.
// Before the first packet, fewer bytes than one packet are no loss: a time code,
// or a packet cut by the start of the recording. Bytes of an input in which no
// packet was found at all are reported as such.
void countSkippedBytes(TransportReader& reader, long long upTo, size_t spacing) {
    const StreamPosition& stream = reader.stream;
    TransportTrouble& transportTrouble = reader.trouble;
    long long skipped = upTo - stream.searchFrom;
    if (skipped <= 0) return;
    if (!stream.started && spacing != 0 && skipped < static_cast<long long>(spacing)) return;
    transportTrouble.skippedBytes += skipped;
    if (!stream.started && spacing == 0) return;
    if (transportTrouble.syncLosses == 0) transportTrouble.firstLossOffset = stream.searchFrom;
    transportTrouble.syncLosses += 1;
}

// Out of sync: looks for the next run of packets. False while more bytes are
// needed to find it.
bool regainSync(TransportReader& reader, bool ended) {
    StreamPosition& stream = reader.stream;
    ShortRun rule = ended ? ShortRun::Holds : ShortRun::Unknown;
    PacketRun run =
        findPacketRun(reader.buffer, stream.held, stream.position, stream.lastSpacing, rule, false);
    stream.position = run.at;
    if (run.result != RunSearch::Found) return false;
    countSkippedBytes(reader, inputOffset(stream, run.at), run.spacing);
    stream.spacing = run.spacing;
    stream.lastSpacing = run.spacing;
    stream.started = true;
    return true;
}

void loseSync(StreamPosition& stream, size_t at) {
    stream.spacing = 0;
    stream.position = at;
    stream.searchFrom = inputOffset(stream, at);
}

void dropAssembly(SectionAssembly& assembly, int32_t& dropCount) {
    if (!assembly.active) return;
    assembly.active = false;
    dropCount += 1;
}

// transport_error_indicator, or a length that does not fit the packet: the
// packet and the section in assembly go, and the next counter starts afresh.
void dropForDamage(PidStream& pid) {
    pid.trouble.damagedPackets += 1;
    dropAssembly(pid.assembly, pid.trouble.damageDrops);
    pid.continuity.known = false;
}

// ISO/IEC 13818-1: the counter grows by one per packet with payload; a packet may
// come twice in a row, the same bytes with the same counter, and the copy is
// dropped. Anything else is a gap.
ContinuityTest checkContinuity(Continuity& continuity, uint8_t counter, ByteView payload) {
    ContinuityTest test = ContinuityTest::Next;
    if (continuity.known) {
        bool same = counter == continuity.counter;
        if (same && !continuity.repeated && payload.left == continuity.payloadBytes &&
            memcmp(payload.data, continuity.payload, payload.left) == 0) {
            continuity.repeated = true;
            return ContinuityTest::Duplicate;
        }
        if (same || counter != ((continuity.counter + 1) & 0x0F)) test = ContinuityTest::Gap;
    }
    continuity.known = true;
    continuity.counter = counter;
    continuity.repeated = false;
    continuity.payloadBytes = payload.left;
    memcpy(continuity.payload, payload.data, payload.left);
    return test;
}

bool handOn(RunContext& run, const PidStream& pid, const uint8_t* section, int32_t length) {
    if (runShouldStop(run)) return false;
    if (pid.pid == timeTablePid)
        takeTimeSection(run, section, length);
    else
        takeSection(run, pid.pid, section, length);
    return true;
}

// Moves bytes from the front of data into the assembly, up to goal bytes held.
void fillAssembly(SectionAssembly& assembly, ByteView& data, int32_t goal) {
    size_t lacking = static_cast<size_t>(goal - assembly.held);
    size_t count = lacking < data.left ? lacking : data.left;
    const uint8_t* bytes = takeBytes(data, count);
    if (count > 0) memcpy(assembly.bytes + assembly.held, bytes, count);
    assembly.held += static_cast<int32_t>(count);
}

// Adds to the section in assembly what it still lacks, from the front of data,
// and hands it on once whole. False once the run should stop.
bool growSection(RunContext& run, PidStream& pid, ByteView& data) {
    SectionAssembly& assembly = pid.assembly;
    if (!assembly.active) return true;
    if (assembly.total == 0) {
        fillAssembly(assembly, data, sectionHeaderBytes);
        if (assembly.held < sectionHeaderBytes) return true;
        assembly.total = sectionTotalLength(assembly.bytes);
        if (assembly.total > maxSectionBytes) {
            pid.trouble.tooLong += 1;
            assembly.active = false;
            return true;
        }
    }
    fillAssembly(assembly, data, assembly.total);
    if (assembly.held < assembly.total) return true;
    assembly.active = false;
    return handOn(run, pid, assembly.bytes, assembly.total);
}

// Sections back to back from the front of data, until stuffing or the end of the
// payload; a section wholly inside is handed on in place, the last one may go on
// in the next packets.
bool startSections(RunContext& run, PidStream& pid, ByteView& data) {
    while (hasBytes(data)) {
        if (peekU8(data, 0) == stuffingByte) return true;
        if (data.left >= static_cast<size_t>(sectionHeaderBytes)) {
            int32_t total = sectionTotalLength(data.data);
            if (total > maxSectionBytes) {
                pid.trouble.tooLong += 1;
                return true;
            }
            if (static_cast<size_t>(total) <= data.left) {
                if (!handOn(run, pid, takeBytes(data, static_cast<size_t>(total)), total))
                    return false;
                continue;
            }
        }
        pid.assembly.active = true;
        pid.assembly.held = 0;
        pid.assembly.total = 0;
        return growSection(run, pid, data);
    }
    return true;
}

// A payload in which a section starts: pointer_field, the bytes that end the
// section in assembly, then the new sections.
bool takeUnitStart(RunContext& run, PidStream& pid, ByteView payload) {
    uint8_t pointer = takeU8(payload);
    if (payload.bad || pointer > payload.left) {
        dropForDamage(pid);
        return true;
    }
    ByteView tail = takeView(payload, pointer);
    if (pid.assembly.active) {
        if (!growSection(run, pid, tail)) return false;
        dropAssembly(pid.assembly, pid.trouble.cutShort);
    }
    return startSections(run, pid, payload);
}

// One packet of a wanted PID, its 188 bytes from the sync byte. False once the
// run should stop.
bool takeSectionPacket(RunContext& run, PidStream& pid, ByteView packet) {
    skipBytes(packet, 1);
    uint8_t flags = takeU8(packet);
    skipBytes(packet, 1);
    uint8_t control = takeU8(packet);
    if ((flags & 0x80) != 0) {
        dropForDamage(pid);
        return true;
    }
    uint8_t fieldControl = (control >> 4) & 0x03;
    if ((fieldControl & 0x02) != 0) {
        uint8_t adaptationLength = takeU8(packet);
        if (adaptationLength > packet.left) {
            dropForDamage(pid);
            return true;
        }
        skipBytes(packet, adaptationLength);
    }
    // 00 (reserved) and 10 (adaptation field only): no payload, counter unchanged.
    if ((fieldControl & 0x01) == 0) return true;
    ContinuityTest test = checkContinuity(pid.continuity, control & 0x0F, packet);
    if (test == ContinuityTest::Duplicate) return true;
    if (test == ContinuityTest::Gap) {
        pid.trouble.continuityGaps += 1;
        dropAssembly(pid.assembly, pid.trouble.gapDrops);
    }
    if ((flags & 0x40) != 0) return takeUnitStart(run, pid, packet);
    return growSection(run, pid, packet);
}

// Takes packets while in sync and whole. ended: the last packet need not be
// followed by the bytes up to the next one. Loses sync at a missing sync byte.
// False once the run should stop.
bool takePackets(RunContext& run, TransportReader& reader, bool ended) {
    StreamPosition& stream = reader.stream;
    const size_t spacing = stream.spacing;
    const size_t held = stream.held;
    size_t position = stream.position;
    bool going = true;
    while (going && (position + spacing <= held || (ended && position + packetBytes <= held))) {
        ByteView packet = viewOf(reader.buffer + position, packetBytes);
        if (peekU8(packet, 0) != syncByte) {
            loseSync(stream, position);
            return true;
        }
        reader.trouble.packets += 1;
        uint16_t pid = packetPid(packet);
        if (pid == eventTablePid)
            going = takeSectionPacket(run, reader.events, packet);
        else if (pid == serviceTablePid && reader.servicesWanted)
            going = takeSectionPacket(run, reader.services, packet);
        else if (pid == timeTablePid && clockWanted(run))
            going = takeSectionPacket(run, reader.times, packet);
        position += spacing;
    }
    stream.position = position < held ? position : held;
    return going;
}

// Works through the held bytes. False once the run should stop.
bool processHeldBytes(RunContext& run, TransportReader& reader, bool ended) {
    for (;;) {
        if (reader.stream.spacing == 0 && !regainSync(reader, ended)) return true;
        if (!takePackets(run, reader, ended)) return false;
        if (reader.stream.spacing != 0) return true;
    }
}

// Moves the bytes still needed to the front of the buffer.
void compactStream(TransportReader& reader) {
    StreamPosition& stream = reader.stream;
    if (stream.position == 0) return;
    size_t keep = stream.held - stream.position;
    memmove(reader.buffer, reader.buffer + stream.position, keep);
    stream.offset += static_cast<long long>(stream.position);
    stream.held = keep;
    stream.position = 0;
}

// A whole first section whose CRC is sound: no recording begins so, and a section
// source on a live pipe is read at once instead of waiting for five packets.
bool startsWithSoundSection(ByteView data) {
    if (data.left < static_cast<size_t>(sectionHeaderBytes) || peekU8(data, 0) == 0x00)
        return false;
    size_t total = static_cast<size_t>(sectionTotalLength(data.data));
    return total <= data.left && sectionCrc32(data.data, total) == 0;
}

// Whether the first bytes begin a section whose end is still to come: its CRC
// may yet prove the input to be sections.
bool firstSectionToCome(ByteView data) {
    if (data.left < static_cast<size_t>(sectionHeaderBytes)) return true;
    if (peekU8(data, 0) == 0x00) return false;
    return static_cast<size_t>(sectionTotalLength(data.data)) > data.left;
}

enum class StartTest : uint8_t {
    Sections,  // a whole first section with a sound CRC
    Recording, // a run of packets within one packet of the start
    Neither,   // and no more bytes can change that
    Unknown,   // more bytes may still tell
};

// What the first bytes alone tell: the rules that settle an input at its start.
StartTest testStart(const uint8_t* data, size_t length, bool ended) {
    ByteView view = viewOf(data, length);
    if (startsWithSoundSection(view)) return StartTest::Sections;
    ShortRun rule = ended ? ShortRun::Fails : ShortRun::Unknown;
    PacketRun run = findPacketRun(data, length, 0, 0, rule, true);
    if (run.result == RunSearch::Found) return StartTest::Recording;
    if (ended) return StartTest::Neither;
    bool mayTell =
        run.result == RunSearch::NeedMore || length < largestSpacing || firstSectionToCome(view);
    return mayTell ? StartTest::Unknown : StartTest::Neither;
}

// A recording whose sync was lost in its first packets (a damaged sync byte, or
// bytes before the first packet) has its run of packets further on. The search
// looks at the first laterRunBytes bytes only, and goes on from searchFrom: every
// place before it has already failed for good.
constexpr size_t laterRunBytes = 1 << 16;

InputKind findLaterRun(const uint8_t* data, size_t length, bool ended, size_t& searchFrom) {
    bool full = length >= laterRunBytes;
    size_t searched = full ? laterRunBytes : length;
    ShortRun rule = ended || full ? ShortRun::Fails : ShortRun::Unknown;
    PacketRun run = findPacketRun(data, searched, searchFrom, 0, rule, false);
    if (run.result == RunSearch::Found) return InputKind::TransportStream;
    if (ended || full) return InputKind::Sections;
    searchFrom = run.at;
    return InputKind::Undecided;
}

} // namespace

InputKind presetInputKind(const RunContext& run) {
    struct stat status {};
    if (fstat(0, &status) == 0 && S_ISCHR(status.st_mode)) {
        if (run.settings.inputFormat == InputFormat::TransportStream && !run.settings.quiet)
            fprintf(stderr, "%s: a device delivers sections: --input-format=ts ignored\n",
                    run.settings.programName);
        return InputKind::Sections;
    }
    switch (run.settings.inputFormat) {
    case InputFormat::Sections:
        return InputKind::Sections;
    case InputFormat::TransportStream:
        return InputKind::TransportStream;
    case InputFormat::Auto:
        break;
    }
    return InputKind::Undecided;
}

// A whole first section with a sound CRC settles the input as sections before
// any run of sync bytes is looked for: sections of table 0x47 (or 0x47 bytes in
// their fields, such as a BCD minute of 47) can line up as a run, while the
// first bytes of a recording pass a CRC-32 only by a chance of one in 2^32. Only
// when neither that nor a run at the start holds is a run looked for further on.
InputKind detectInputKind(const uint8_t* data, size_t length, bool ended,
                          InputDetection& detection) {
    if (!detection.startTold) {
        switch (testStart(data, length, ended)) {
        case StartTest::Sections:
            return InputKind::Sections;
        case StartTest::Recording:
            return InputKind::TransportStream;
        case StartTest::Unknown:
            return InputKind::Undecided;
        case StartTest::Neither:
            break;
        }
        detection.startTold = true;
    }
    return findLaterRun(data, length, ended, detection.searchFrom);
}

// A recording carries its own clock: its time tables are read until the
// router has enough candidates for it.
bool feedTransportBytes(RunContext& run, TransportReader& reader, const uint8_t* data,
                        size_t length) {
    reader.trouble.read = true;
    reader.servicesWanted = run.readServiceNames;
    run.source.transportStream = true;
    run.source.carriesServices = true;
    run.source.carriesClock = true;
    StreamPosition& stream = reader.stream;
    while (length > 0) {
        compactStream(reader);
        size_t room = transportBufferBytes - stream.held;
        size_t count = length < room ? length : room;
        memcpy(reader.buffer + stream.held, data, count);
        stream.held += count;
        data += count;
        length -= count;
        if (!processHeldBytes(run, reader, false)) return false;
    }
    return true;
}

void endTransportStream(RunContext& run, TransportReader& reader, ReaderEnd& end) {
    const StreamPosition& stream = reader.stream;
    reader.trouble.read = true;
    bool stopped = runShouldStop(run);
    if (!stopped) processHeldBytes(run, reader, true);
    if (stream.spacing == 0)
        countSkippedBytes(reader, inputOffset(stream, stopped ? stream.position : stream.held), 0);
    if (reader.events.assembly.active) {
        end.stop = stopInsideSection(run);
        end.heldBytes = reader.events.assembly.held;
    }
}

namespace {

void restartPidStream(PidStream& pid) {
    pid.assembly.held = 0;
    pid.assembly.total = 0;
    pid.assembly.active = false;
    pid.continuity.known = false;
    pid.continuity.repeated = false;
    pid.continuity.payloadBytes = 0;
    pid.trouble = PidTrouble{};
}

} // namespace

void restartTransportReader(TransportReader& reader) {
    reader.stream = StreamPosition{};
    restartPidStream(reader.events);
    restartPidStream(reader.services);
    restartPidStream(reader.times);
    reader.trouble = TransportTrouble{};
}

void readTransportStream(RunContext& run, TransportReader& reader, ReaderEnd& end,
                         const uint8_t* first, size_t length, bool ended) {
    StreamPosition& stream = reader.stream;
    bool going = feedTransportBytes(run, reader, first, length);
    while (going && !ended) {
        compactStream(reader);
        if ((waitForSourceData(run) & eventDataReady) == 0) break;
        ssize_t count = read(0, reader.buffer + stream.held, transportBufferBytes - stream.held);
        if (count <= 0) break;
        stream.held += static_cast<size_t>(count);
        going = processHeldBytes(run, reader, false);
    }
    endTransportStream(run, reader, end);
}

namespace {

// The trouble lines of one PID's sections.
void reportPidTrouble(uint16_t pid, const PidTrouble& trouble) {
    if (trouble.continuityGaps > 0)
        fprintf(stderr,
                "Transport stream: %d continuity gaps on PID 0x%02X, %d sections in assembly "
                "dropped\n",
                trouble.continuityGaps, pid, trouble.gapDrops);
    if (trouble.cutShort > 0)
        fprintf(stderr,
                "Transport stream: %d sections on PID 0x%02X cut short by the start of the next, "
                "dropped\n",
                trouble.cutShort, pid);
    if (trouble.damagedPackets > 0)
        fprintf(stderr,
                "Transport stream: %d damaged packets on PID 0x%02X (transport_error_indicator or "
                "bad lengths), %d sections in assembly dropped\n",
                trouble.damagedPackets, pid, trouble.damageDrops);
}

} // namespace

void reportTransportTrouble(const TransportReader& reader) {
    const TransportTrouble& trouble = reader.trouble;
    if (!trouble.read) return;
    if (trouble.packets == 0 && trouble.skippedBytes > 0)
        fprintf(stderr, "Transport stream: no packets found in %lld bytes\n", trouble.skippedBytes);
    else if (trouble.syncLosses > 0)
        fprintf(stderr,
                "Transport stream: %d sync losses (the first at byte %lld), %lld bytes skipped\n",
                trouble.syncLosses, trouble.firstLossOffset, trouble.skippedBytes);
    reportPidTrouble(eventTablePid, reader.events.trouble);
    reportPidTrouble(serviceTablePid, reader.services.trouble);
    int32_t tooLong = reader.events.trouble.tooLong + reader.services.trouble.tooLong;
    if (tooLong > 0)
        fprintf(stderr, "Transport stream: %d sections longer than 4096 bytes refused\n", tooLong);
}
