// The section stream reader: framing of descriptor 0 into whole sections, the
// CRC test, the section counters and the status line.
#include "input/section_reader.h"

#include "driver/driver.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "input/crc32.h"
#include "input/event_source.h"
#include "input/ts_input.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

ReaderEnd readerEnd;

namespace {

// Reads may be far larger than one section: what is taken, counted and written is
// the same as with a buffer of maxSectionBytes, since a section that fits there
// fits here, and one that does not is refused all the same.
constexpr size_t readBufferBytes = 1 << 18;

struct SectionFraming {
    uint8_t buffer[readBufferBytes];
    size_t start = 0;
    size_t held = 0;
    long long offset = 0; // input offset of buffer[start]
};

SectionFraming framing;

// Why no further section can ever be taken from what is held, if so.
ReaderStop framingStall() {
    const uint8_t* head = framing.buffer + framing.start;
    if (framing.held >= 1 && head[0] == 0x00) return ReaderStop::ZeroTableId;
    if (framing.held >= 3 && sectionTotalLength(head) > maxSectionBytes)
        return ReaderStop::SectionTooLong;
    return ReaderStop::Clean;
}

// Takes every whole section held. False when the stream cannot be framed further
// or the run should stop.
bool takeHeldSections() {
    for (;;) {
        if (runShouldStop()) return false;
        if (framing.held <= 2) return true;
        const uint8_t* head = framing.buffer + framing.start;
        if (framingStall() != ReaderStop::Clean) return false;
        size_t length = static_cast<size_t>(sectionTotalLength(head));
        if (framing.held < length) return true;
        takeSection(head, static_cast<int32_t>(length));
        framing.start += length;
        framing.held -= length;
        framing.offset += static_cast<long long>(length);
    }
}

// Moves the held bytes to the front, making room for the next read.
void compactHeldBytes() {
    if (framing.start == 0) return;
    memmove(framing.buffer, framing.buffer + framing.start, framing.held);
    framing.start = 0;
}

} // namespace

int32_t sectionTotalLength(const uint8_t* header) {
    return 3 + (((header[1] & 0x0F) << 8) | header[2]);
}

void takeSection(const uint8_t* section, int32_t length) {
    counters.sectionCount += 1;
    if (sectionCrc32(section, static_cast<size_t>(length)) != 0)
        counters.crcErrorCount += 1;
    else {
        EventWalk walk = parseEventSection(section, length, settings, counters);
        if (walk.newEvents > 0 || walk.writtenUpdates > 0) restartTimer();
        if (walk.outOfMemory) finishOutput();
    }
    printStatusLine();
}

void resetSectionFraming() {
    framing.start = 0;
    framing.held = 0;
    framing.offset = 0;
    readerEnd = ReaderEnd{};
    resetTransportStream();
}

bool feedSectionBytes(const uint8_t* data, size_t length) {
    while (length > 0) {
        compactHeldBytes();
        size_t room = readBufferBytes - framing.held;
        size_t count = length < room ? length : room;
        memcpy(framing.buffer + framing.held, data, count);
        framing.held += count;
        data += count;
        length -= count;
        if (!takeHeldSections()) return false;
    }
    return true;
}

void endSectionFraming() {
    readerEnd.heldBytes = static_cast<int32_t>(framing.held);
    readerEnd.heldOffset = framing.offset;
    if (framing.held == 0) {
        readerEnd.stop = ReaderStop::Clean;
        return;
    }
    readerEnd.stop = framingStall();
    if (readerEnd.stop == ReaderStop::Clean) readerEnd.stop = ReaderStop::CutShort;
    if (readerEnd.stop == ReaderStop::SectionTooLong)
        readerEnd.sectionBytes = sectionTotalLength(framing.buffer + framing.start);
}

namespace {

// Reads until the first bytes tell a recorded transport stream from a section
// stream. The bytes stay held, for whichever reading follows.
InputKind readUntilTold(bool& ended) {
    for (;;) {
        if (!waitForSourceData()) {
            ended = true;
            return InputKind::Sections;
        }
        ssize_t count = read(0, framing.buffer + framing.held, readBufferBytes - framing.held);
        if (count <= 0)
            ended = true;
        else
            framing.held += static_cast<size_t>(count);
        InputKind kind = detectInputKind(framing.buffer, framing.held, ended);
        if (kind != InputKind::Undecided) return kind;
    }
}

} // namespace

int32_t readSectionStream() {
    resetSectionFraming();
    bool ended = false;
    InputKind kind = presetInputKind();
    if (kind == InputKind::Undecided) kind = readUntilTold(ended);
    if (kind == InputKind::TransportStream) {
        readTransportStream(framing.buffer, framing.held, ended);
        return 0;
    }
    while (takeHeldSections() && !ended) {
        compactHeldBytes();
        if (!waitForSourceData()) break;
        ssize_t count = read(0, framing.buffer + framing.held, readBufferBytes - framing.held);
        if (count <= 0) break;
        framing.held += static_cast<size_t>(count);
    }
    endSectionFraming();
    return 0;
}

namespace {

// The status line is written after every section, so it is put together by hand
// (the same text as "%d" would give) and handed to stderr's buffer in one piece.
char* appendText(char* out, const char* text) {
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

char* appendDecimal(char* out, int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// "\r Status: " and five counters of at most 11 characters, with their labels.
char statusLine[128];

} // namespace

void printStatusLine() {
    if (settings.silent) return;
    char* end = appendText(statusLine, "\r Status: ");
    end = appendText(appendDecimal(end, counters.sectionCount), " pkts, ");
    end = appendText(appendDecimal(end, counters.programmeCount), " prgms, ");
    end = appendText(appendDecimal(end, counters.updateCount), " updates, ");
    end = appendText(appendDecimal(end, counters.invalidCount), " invalid, ");
    end = appendText(appendDecimal(end, counters.crcErrorCount), " CRC err");
    fwrite_unlocked(statusLine, 1, static_cast<size_t>(end - statusLine), stderr);
}

void reportReaderStop() {
    reportTransportTrouble();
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
    }
}
