// SPDX-License-Identifier: GPL-2.0-or-later
// The section stream reader: cuts descriptor 0 into whole sections and hands
// each to the intake's steps (section_intake.h), or a recording to the
// transport stream reader.
#pragma once

#include "input/section_intake.h"
#include "input/status_line.h"
#include "input/ts_input.h"
#include "run/run_context.h"

#include <cstddef>
#include <cstdint>

// Reads may be far larger than one section: what is taken, counted and written is
// the same as with a buffer of maxSectionBytes, since a section that fits there
// fits here, and one that does not is refused all the same.
constexpr size_t readBufferBytes = 1 << 18;

// The bytes of one stream of sections that are read and not yet taken.
struct SectionFraming {
    uint8_t buffer[readBufferBytes];
    size_t start = 0;
    size_t held = 0;
    long long offset = 0; // input offset of buffer[start]
};

// The run's input: the framing of descriptor 0 and that of a demux's SDT
// filter, why the reading stopped, and the transport stream reader that takes
// descriptor 0 instead when it holds a recording.
struct SectionReader {
    SectionFraming framing;
    SectionFraming serviceFraming;
    ReaderEnd end;
    TransportReader transport;
};

int32_t readSectionStream(RunContext& run, SectionReader& reader);

// Makes the reader ready to read the input again from its start: nothing held,
// nothing told about the input, no trouble counted. Its buffers are left as
// they are.
void restartSectionReader(SectionReader& reader);

// Frames sections out of a block of stream bytes as reads would deliver them, for
// callers that hold the stream in memory. Returns false once the stream can no
// longer be framed.
bool feedSectionBytes(RunContext& run, SectionReader& reader, const uint8_t* data, size_t length);
// Records why framing ended (bytes held at the end of the input) in reader.end.
void endSectionFraming(const RunContext& run, SectionReader& reader);
// Writes the lines that say what went wrong in a transport stream and why
// reading stopped early, when it did.
void reportReaderStop(const SectionReader& reader);
