// SPDX-License-Identifier: GPL-2.0-or-later
// The project's own transport stream muxer for tests: puts a stream of sections on
// PID 0x12 in 188, 192 or 204-byte packets, with the packet forms and the faults
// that a reader meets in recordings.
#pragma once

#include "helpers/fixtures.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

struct TsMuxOptions {
    size_t packetSize = 188; // 188, 192 (a 4-byte time code first) or 204 (16 bytes after)
    // false: every section starts a packet of its own, 0xFF stuffing after its end;
    // true: a section starts right behind the one before, in the same packet.
    bool backToBack = false;
    // Bytes before the first section in the first packet, as the end of a section
    // sent before the recording began: pointer_field is their count.
    Bytes leadingTail;
    // Every adaptationEvery-th PID 0x12 packet (counting from 0) carries an
    // adaptation field with adaptationBytes bytes behind its length byte.
    int adaptationEvery = 0;
    uint8_t adaptationBytes = 0;
    // A packet with an adaptation field only (no payload) after every
    // adaptationOnlyEvery-th PID 0x12 packet.
    int adaptationOnlyEvery = 0;
    // Packets of other PIDs after each PID 0x12 packet; see otherPidPacket.
    int otherPacketsBetween = 0;
    // PID 0x12 packets by index (in the order made, from 0): left out (a
    // continuity gap), sent twice in a row, or sent with transport_error_indicator.
    std::set<int> dropped;
    std::set<int> duplicated;
    std::set<int> damaged;
    uint8_t firstCounter = 0;
    uint16_t pid = 0x12; // the PID the sections go on
};

constexpr uint16_t tsEitPid = 0x12;

// The sections on PID 0x12 in packets of options.packetSize bytes.
Bytes muxSections(const std::vector<Bytes>& sections, const TsMuxOptions& options = {});

// One 188-byte packet. adaptation: the adaptation field after its length byte
// (nullptr: none); the payload is padded with 0xFF.
struct TsPacketFields {
    uint16_t pid = tsEitPid;
    bool unitStart = false;
    bool error = false;
    uint8_t counter = 0;
    bool hasPayload = true;
    const Bytes* adaptation = nullptr;
};
Bytes tsPacket(const TsPacketFields& fields, const Bytes& payload);

// A 188-byte packet made up for the size: a time code before it (192), whose
// first byte is 0x47, or 16 Reed-Solomon bytes after it (204), every other one
// 0x47; index is the packet's place in the stream.
Bytes framedPacket(const Bytes& packet, size_t packetSize, uint32_t index);

// The index-th packet of a cycle of other PIDs that a reader must pass over:
// PAT, PID 0x1012 and 0x0112 (low PID byte 0x12) carrying an EIT section for
// service 0x7777, video full of 0x47 bytes, and null packets. counter per PID is
// kept by the caller's cycle position.
Bytes otherPidPacket(int index);

// The sections back to back, as a section stream.
Bytes sectionStreamOf(const std::vector<Bytes>& sections);
