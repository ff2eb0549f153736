// SPDX-License-Identifier: GPL-2.0-or-later
// Recorded MPEG transport streams: telling a recording from a section stream by
// its first bytes, and reassembling the sections carried on PID 0x12.
#pragma once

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

// Reads descriptor 0 to its end as a transport stream; first holds the bytes
// already read from it. Each reassembled section goes through takeSection.
void readTransportStream(RunContext& run, const uint8_t* first, size_t length, bool ended);

// The same reading fed from memory, for tests: reset, feed any pieces, end.
// feedTransportBytes returns false once the run should stop.
void resetTransportStream();
bool feedTransportBytes(RunContext& run, const uint8_t* data, size_t length);
void endTransportStream(RunContext& run);

// What went wrong with the sections of one PID.
struct PidTrouble {
    int32_t continuityGaps = 0; // continuity_counter breaks
    int32_t gapDrops = 0;       // sections in assembly dropped at a gap
    int32_t cutShort = 0;       // sections ended by the next one's start
    int32_t damagedPackets = 0; // transport_error_indicator or bad lengths
    int32_t damageDrops = 0;    // sections in assembly dropped with them
    int32_t tooLong = 0;        // sections longer than 4096 bytes refused
};

// What went wrong in a transport stream, reported once at the end of the run.
struct TransportTrouble {
    long long packets = 0;         // packets found in sync, all PIDs
    int32_t syncLosses = 0;        // places where packet sync was lost
    long long firstLossOffset = 0; // input offset of the first of them
    long long skippedBytes = 0;    // bytes skipped while out of sync
    PidTrouble events;             // PID 0x12
    PidTrouble services;           // PID 0x11, read when service names are wanted
    bool read = false;             // the input was read as a transport stream
};

extern TransportTrouble transportTrouble;

// One line on standard error per kind of trouble that happened.
void reportTransportTrouble();
