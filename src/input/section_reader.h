// SPDX-License-Identifier: GPL-2.0-or-later
// The section stream reader: cuts descriptor 0 into whole sections, counts them,
// tests each CRC and hands sound sections to the run's section sink.
#pragma once

#include "run/run_context.h"

#include <cstddef>
#include <cstdint>

// The largest section the reader takes: 3 + a section_length of at most 4093.
constexpr int32_t maxSectionBytes = 4096;

// The PIDs whose sections the input delivers: the EIT, and the SDT.
constexpr uint16_t eventTablePid = 0x12;
constexpr uint16_t serviceTablePid = 0x11;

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

extern ReaderEnd readerEnd;

int32_t readSectionStream(RunContext& run);

// The reader's steps for one whole section: count it, test its CRC, hand it to
// the sink when sound, refresh the status line. Also used by the transport
// stream input.
void takeSection(RunContext& run, uint16_t pid, const uint8_t* section, int32_t length);

// Frames sections out of a block of stream bytes as reads would deliver them, for
// callers that hold the stream in memory. Returns false once the stream can no
// longer be framed. The state lives in readerEnd and the reader's buffer.
void resetSectionFraming();
bool feedSectionBytes(RunContext& run, const uint8_t* data, size_t length);
// Records why framing ended (bytes held at the end of the input).
void endSectionFraming(const RunContext& run);

void printStatusLine(const RunContext& run);
// Writes the line that says why reading stopped early, when it did.
void reportReaderStop();
