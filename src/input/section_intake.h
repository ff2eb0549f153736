// SPDX-License-Identifier: GPL-2.0-or-later
// What both readers of the input (the section stream and the transport stream)
// do with a section: its length, the steps for each whole one, why reading stopped.
#pragma once

#include "run/run_context.h"

#include <cstdint>

// The largest section the readers take: 3 + a section_length of at most 4093.
constexpr int32_t maxSectionBytes = 4096;

// The PIDs whose sections the input delivers: the EIT, the SDT, and on a
// recording the time tables (TDT and TOT) for its own clock.
constexpr uint16_t eventTablePid = 0x12;
constexpr uint16_t serviceTablePid = 0x11;
constexpr uint16_t timeTablePid = 0x14;
// The time and date table: a short section of UTC_time alone, without a CRC.
constexpr uint8_t timeDateTableId = 0x70;

// 3 + section_length, from a section's first three bytes.
int32_t sectionTotalLength(const uint8_t* header);

// Why the reader stopped with bytes still held.
enum class ReaderStop : uint8_t {
    Clean,          // nothing held
    ZeroTableId,    // 0x00 where a section should start
    SectionTooLong, // a section longer than maxSectionBytes
    CutShort,       // the input ended inside a section
    Stopped,        // the timer or a stop signal ended the run inside a section
};

struct ReaderEnd {
    ReaderStop stop = ReaderStop::Clean;
    long long heldOffset = 0; // input offset of the first held byte
    int32_t heldBytes = 0;
    int32_t sectionBytes = 0; // 3 + section_length, for SectionTooLong
};

// The steps for one whole section, from a section stream or a transport
// stream: count it, test its CRC, hand it to the sink when sound, refresh the
// status line.
void takeSection(RunContext& run, uint16_t pid, const uint8_t* section, int32_t length);
// The steps for a section of the time tables, which serve the recording's clock
// alone: not counted, the CRC tested where the table has one (the TDT has none).
void takeTimeSection(RunContext& run, const uint8_t* section, int32_t length);

// What part of a section held when reading ended means: the input cut it short,
// or the run stopped inside it. A run that ends with its schedule complete leaves
// what it did not need unread without a word.
ReaderStop stopInsideSection(const RunContext& run);
