// SPDX-License-Identifier: GPL-2.0-or-later
// The section stream reader: framing of descriptor 0 (and a demux's SDT
// filter) into whole sections, each handed to the intake's steps, and why the
// reading stopped.
#include "input/section_reader.h"

#include "bytes/byte_view.h"
#include "input/event_source.h"
#include "input/section_intake.h"
#include "input/ts_input.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Why no further section can ever be taken from what is held, if so.
ReaderStop framingStall(const SectionFraming& source) {
    ByteView head = viewOf(source.buffer + source.start, source.held);
    if (hasBytes(head) && peekU8(head, 0) == 0x00) return ReaderStop::ZeroTableId;
    if (head.left >= 3 && sectionTotalLength(head.data) > maxSectionBytes)
        return ReaderStop::SectionTooLong;
    return ReaderStop::Clean;
}

// How takeHeldSections treats a stop: it ends the taking, or (once the reading
// has stopped) the whole sections already read are still taken.
enum class AtStop : uint8_t { Ends, FinishRead };

// Takes every whole section held. False when the stream cannot be framed further
// or the run should stop; after a stop, with FinishRead, only a handler that
// asks the run to end stops the taking.
bool takeHeldSections(RunContext& run, SectionFraming& source, uint16_t pid,
                      AtStop atStop = AtStop::Ends) {
    for (;;) {
        if (atStop == AtStop::Ends ? runShouldStop(run) : run.end != RunEnd::None) return false;
        if (source.held <= 2) return true;
        const uint8_t* head = source.buffer + source.start;
        if (framingStall(source) != ReaderStop::Clean) return false;
        size_t length = static_cast<size_t>(sectionTotalLength(head));
        if (source.held < length) return true;
        takeSection(run, pid, head, static_cast<int32_t>(length));
        source.start += length;
        source.held -= length;
        source.offset += static_cast<long long>(length);
    }
}

// Moves the held bytes to the front, making room for the next read.
void compactHeldBytes(SectionFraming& source) {
    if (source.start == 0) return;
    memmove(source.buffer, source.buffer + source.start, source.held);
    source.start = 0;
}

void clearFraming(SectionFraming& source) {
    source.start = 0;
    source.held = 0;
    source.offset = 0;
}

// One read into the source's free room. False at the end of the input or a
// failed read.
bool readInto(int fd, SectionFraming& source) {
    compactHeldBytes(source);
    ssize_t count = read(fd, source.buffer + source.held, readBufferBytes - source.held);
    if (count <= 0) return false;
    source.held += static_cast<size_t>(count);
    return true;
}

} // namespace

void restartSectionReader(SectionReader& reader) {
    clearFraming(reader.framing);
    clearFraming(reader.serviceFraming);
    reader.end = ReaderEnd{};
    restartTransportReader(reader.transport);
}

bool feedSectionBytes(RunContext& run, SectionReader& reader, const uint8_t* data, size_t length) {
    SectionFraming& framing = reader.framing;
    while (length > 0) {
        compactHeldBytes(framing);
        size_t room = readBufferBytes - framing.held;
        size_t count = length < room ? length : room;
        memcpy(framing.buffer + framing.held, data, count);
        framing.held += count;
        data += count;
        length -= count;
        if (!takeHeldSections(run, framing, eventTablePid)) return false;
    }
    return true;
}

void endSectionFraming(const RunContext& run, SectionReader& reader) {
    const SectionFraming& framing = reader.framing;
    ReaderEnd& readerEnd = reader.end;
    readerEnd.heldBytes = static_cast<int32_t>(framing.held);
    readerEnd.heldOffset = framing.offset;
    if (framing.held == 0) {
        readerEnd.stop = ReaderStop::Clean;
        return;
    }
    readerEnd.stop = framingStall(framing);
    if (readerEnd.stop == ReaderStop::Clean) readerEnd.stop = stopInsideSection(run);
    if (readerEnd.stop == ReaderStop::SectionTooLong)
        readerEnd.sectionBytes = sectionTotalLength(framing.buffer + framing.start);
}

namespace {

// Reads until the first bytes tell a recorded transport stream from a section
// stream. The bytes stay held, for whichever reading follows. Undecided when
// the wait for them ends first (a stop).
InputKind readUntilTold(RunContext& run, SectionFraming& framing, bool& ended) {
    InputDetection detection;
    for (;;) {
        if ((waitForSourceData(run) & eventDataReady) == 0) {
            ended = true;
            return InputKind::Undecided;
        }
        if (!readInto(0, framing)) ended = true;
        InputKind kind = detectInputKind(framing.buffer, framing.held, ended, detection);
        if (kind != InputKind::Undecided) return kind;
    }
}

// A demux's SDT filter: its sections are taken as they come. A filter that
// fails or ends is closed, and the guide goes on without it.
void readServiceSource(RunContext& run, SectionFraming& serviceFraming) {
    if (!readInto(run.serviceSourceFd, serviceFraming) ||
        (!takeHeldSections(run, serviceFraming, serviceTablePid) && !runShouldStop(run))) {
        closeServiceSource(run);
        clearFraming(serviceFraming);
    }
}

} // namespace

int32_t readSectionStream(RunContext& run, SectionReader& reader) {
    SectionFraming& framing = reader.framing;
    bool ended = false;
    InputKind kind = presetInputKind(run);
    if (kind == InputKind::Undecided) kind = readUntilTold(run, framing, ended);
    if (kind == InputKind::TransportStream) {
        readTransportStream(run, reader.transport, reader.end, framing.buffer, framing.held, ended);
        return 0;
    }
    // Bytes whose kind was never told are not taken as sections.
    bool told = kind == InputKind::Sections;
    while (told && takeHeldSections(run, framing, eventTablePid) && !ended) {
        int ready = waitForSourceData(run);
        if ((ready & serviceDataReady) != 0) readServiceSource(run, reader.serviceFraming);
        if ((ready & eventDataReady) != 0 && !readInto(0, framing)) break;
        if (ready == 0) break;
    }
    // A stop ends the reading, not the sections already read: they are taken,
    // and what stays held is the one section that the stop cut short.
    if (told && runShouldStop(run))
        takeHeldSections(run, framing, eventTablePid, AtStop::FinishRead);
    endSectionFraming(run, reader);
    return 0;
}

void reportReaderStop(const SectionReader& reader) {
    reportTransportTrouble(reader.transport);
    const ReaderEnd& readerEnd = reader.end;
    switch (readerEnd.stop) {
    case ReaderStop::Clean:
        return;
    case ReaderStop::ZeroTableId:
        fprintf(stderr,
                "Stopped reading at byte %lld: table_id 0x00 where a section should start\n",
                readerEnd.heldOffset);
        return;
    case ReaderStop::SectionTooLong:
        fprintf(stderr,
                "Stopped reading at byte %lld: a section of %d bytes does not fit in 4096\n",
                readerEnd.heldOffset, readerEnd.sectionBytes);
        return;
    case ReaderStop::CutShort:
        fprintf(stderr, "Input ended inside a section: %d bytes dropped\n", readerEnd.heldBytes);
        return;
    case ReaderStop::Stopped:
        fprintf(stderr, "Stopped with %d bytes of a section unread\n", readerEnd.heldBytes);
        return;
    }
}
