// SPDX-License-Identifier: GPL-2.0-or-later
// The section stream reader: cuts descriptor 0 into whole sections, counts them,
// tests each CRC and hands sound sections to the run's section sink.
#pragma once

#include "input/ts_input.h"
#include "run/run_context.h"

#include <cstddef>
#include <cstdint>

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

// The reader's steps for one whole section: count it, test its CRC, hand it to
// the sink when sound, refresh the status line. Also used by the transport
// stream input.
void takeSection(RunContext& run, uint16_t pid, const uint8_t* section, int32_t length);
// The steps for a section of the time tables, which serve the recording's clock
// alone: not counted, the CRC tested where the table has one (the TDT has none).
void takeTimeSection(RunContext& run, const uint8_t* section, int32_t length);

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
// What part of a section held when reading ended means: the input cut it short,
// or the run stopped inside it. A run that ends with its schedule complete leaves
// what it did not need unread without a word.
ReaderStop stopInsideSection(const RunContext& run);

// The width of the terminal on fd, or defaultTerminalColumns when it tells none.
constexpr int32_t defaultTerminalColumns = 80;
int32_t terminalColumns(int fd);
// Writes the status line (unless -s): on a terminal rewritten in place and no
// wider than the terminal less one column, elsewhere one whole line each time.
void printStatusLine(RunContext& run);
// Ends a status line left open on a terminal, so that what follows starts on
// a line of its own.
void closeStatusLine(RunContext& run);
// The status line after a section: on a terminal every time, elsewhere (a log
// file, cron) at most once a second.
void refreshStatusLine(RunContext& run);
// Writes the lines that say what went wrong in a transport stream and why
// reading stopped early, when it did.
void reportReaderStop(const SectionReader& reader);
