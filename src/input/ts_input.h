// SPDX-License-Identifier: GPL-2.0-or-later
// Recorded MPEG transport streams: telling a recording from a section stream by
// its first bytes, and reassembling the sections carried on PID 0x12.
#pragma once

#include "input/section_intake.h"
#include "run/run_context.h"

#include <cstddef>
#include <cstdint>

// How the input is read.
enum class InputKind : uint8_t {
    Sections,        // sections back to back
    TransportStream, // 188, 192 or 204-byte packets
    Undecided,       // the first bytes must tell
};

// What the settings and the source alone decide: a device always delivers
// sections; otherwise --input-format, and Undecided for auto.
InputKind presetInputKind(const RunContext& run);

// What telling the input has settled between reads, so that each call looks
// only at what no call before could decide.
struct InputDetection {
    bool startTold = false; // neither a sound first section nor a run at the start
    size_t searchFrom = 0;  // where the search for a later run goes on
};

// Whether the first bytes of the input begin with a run of packets: sync bytes at
// one spacing over five packets, the first within one packet length of the
// start. Input that begins with a whole section whose CRC is sound is sections
// in any case. Input that begins with neither is a recording when such a run
// lies within its first 64 KiB (sync lost in the first packets), sections
// otherwise. Undecided while more bytes could still tell and the input goes on;
// detection carries what earlier calls on the same, growing bytes settled.
InputKind detectInputKind(const uint8_t* data, size_t length, bool ended,
                          InputDetection& detection);

// What went wrong with the sections of one PID.
struct PidTrouble {
    int32_t continuityGaps = 0; // continuity_counter breaks
    int32_t gapDrops = 0;       // sections in assembly dropped at a gap
    int32_t cutShort = 0;       // sections ended by the next one's start
    int32_t damagedPackets = 0; // transport_error_indicator or bad lengths
    int32_t damageDrops = 0;    // sections in assembly dropped with them
    int32_t tooLong = 0;        // sections longer than 4096 bytes refused
};

// What went wrong in a transport stream as a whole, reported once at the end
// of the run with the trouble of each PID.
struct TransportTrouble {
    long long packets = 0;         // packets found in sync, all PIDs
    int32_t syncLosses = 0;        // places where packet sync was lost
    long long firstLossOffset = 0; // input offset of the first of them
    long long skippedBytes = 0;    // bytes skipped while out of sync
    bool read = false;             // the input was read as a transport stream
};

constexpr size_t packetBytes = 188;

// The section being put together from the payloads of one PID.
struct SectionAssembly {
    uint8_t bytes[maxSectionBytes];
    int32_t held = 0;
    int32_t total = 0; // 3 + section_length once the header is in, 0 before
    bool active = false;
};

// The last counter and payload of one PID, for gaps and duplicate packets.
struct Continuity {
    bool known = false;
    uint8_t counter = 0;
    bool repeated = false; // the last packet has already come twice
    uint8_t payload[packetBytes];
    size_t payloadBytes = 0;
};

// The sections of one PID: their assembly, continuity and trouble counts.
struct PidStream {
    uint16_t pid;
    SectionAssembly assembly;
    Continuity continuity;
    PidTrouble trouble;
};

// Where the reading stands in the reader's buffer.
struct StreamPosition {
    size_t position = 0;      // the next byte to look at
    size_t held = 0;          // bytes in the buffer
    long long offset = 0;     // input offset of buffer[0]
    size_t spacing = 0;       // packet spacing, 0 while out of sync
    size_t lastSpacing = 0;   // the spacing before sync was lost
    long long searchFrom = 0; // input offset where the present search for sync began
    bool started = false;     // a packet has been found
};

// Reads come in large blocks; beyond its 3-byte header only a packet of a PID
// whose sections are wanted is looked at.
constexpr size_t transportBufferBytes = 1 << 18;

// The run's transport stream reader: its bytes, the sections of PID 0x12,
// (when service names are wanted) of PID 0x11 and (while the run looks for the
// recording's clock) of PID 0x14, and what went wrong.
struct TransportReader {
    uint8_t buffer[transportBufferBytes];
    StreamPosition stream;
    PidStream events = {eventTablePid, {}, {}, {}};
    PidStream services = {serviceTablePid, {}, {}, {}};
    PidStream times = {timeTablePid, {}, {}, {}};
    bool servicesWanted = false; // the SDT's PID is reassembled too
    TransportTrouble trouble;
};

// Reads descriptor 0 to its end as a transport stream; first holds the bytes
// already read from it. Each reassembled section goes through takeSection; a
// section cut short at the end is recorded in end.
void readTransportStream(RunContext& run, TransportReader& reader, ReaderEnd& end,
                         const uint8_t* first, size_t length, bool ended);

// The same reading fed from memory, for tests: feed any pieces, then end.
// feedTransportBytes returns false once the run should stop.
bool feedTransportBytes(RunContext& run, TransportReader& reader, const uint8_t* data,
                        size_t length);
void endTransportStream(RunContext& run, TransportReader& reader, ReaderEnd& end);

// Makes the reader ready for the input's start again, its buffer left as it is.
void restartTransportReader(TransportReader& reader);

// One line on standard error per kind of trouble that happened.
void reportTransportTrouble(const TransportReader& reader);
