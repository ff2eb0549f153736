// SPDX-License-Identifier: GPL-2.0-or-later
// The section stream reader: framing of descriptor 0 into whole sections, the
// CRC test, the section counters and the status line.
#include "input/section_reader.h"

#include "bytes/byte_view.h"
#include "input/crc32.h"
#include "input/event_source.h"
#include "input/ts_input.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/ioctl.h>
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
        if (atStop == AtStop::Ends ? runShouldStop(run) : run.endRequested) return false;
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

int32_t sectionTotalLength(const uint8_t* header) {
    ByteView view = viewOf(header, 3);
    skipBytes(view, 1);
    return 3 + takeLength12(view);
}

void takeSection(RunContext& run, uint16_t pid, const uint8_t* section, int32_t length) {
    run.counters.sectionCount += 1;
    if (sectionCrc32(section, static_cast<size_t>(length)) != 0)
        run.counters.crcErrorCount += 1;
    else if (run.sink.deliver != nullptr)
        run.sink.deliver(run.sink.target, pid, section, length);
    refreshStatusLine(run);
}

void takeTimeSection(RunContext& run, const uint8_t* section, int32_t length) {
    ByteView view = viewOf(section, static_cast<size_t>(length));
    bool hasCrc = peekU8(view, 0) != timeDateTableId;
    if (hasCrc && sectionCrc32(section, static_cast<size_t>(length)) != 0) return;
    if (run.sink.deliver != nullptr)
        run.sink.deliver(run.sink.target, timeTablePid, section, length);
}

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

ReaderStop stopInsideSection(const RunContext& run) {
    if (run.scheduleCompleted) return ReaderStop::Clean;
    return runShouldStop(run) ? ReaderStop::Stopped : ReaderStop::CutShort;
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

} // namespace

namespace {

// The counters of the status line, in the order shown.
enum StatusCounter : int { Sections, Programmes, Updates, Invalid, CrcErrors, StatusCounters };

// The words of the status line, from the widest form to the narrowest. A
// terminal takes the first form that fits its width less one; when even the
// narrowest does not, counters are left out in the order below.
struct StatusForm {
    const char* opening;
    const char* labels[StatusCounters];
    const char* shareOpening; // before the share's percent
    const char* shareLabel;
    const char* notFollowed;
};
constexpr StatusForm statusForms[] = {
    {"Status: ",
     {" pkts", " prgms", " updates", " invalid", " CRC err"},
     " ",
     "% of the schedule",
     " schedule not followed past 65,536 sub-tables"},
    {"Status: ",
     {" pkts", " prgms", " upd", " inv", " CRC err"},
     ", ",
     "% of the schedule",
     ", schedule not followed"},
    {"", {" pkts", " prgms", " upd", " inv", " CRC"}, ", ", "%", ", not followed"},
};
constexpr StatusCounter leftOutFirst[] = {Updates, Invalid, CrcErrors, Sections};
constexpr unsigned allCounters = (1u << StatusCounters) - 1;
// The widest line: the opening, five counters of 11 characters with their
// labels, and the longest share text.
constexpr size_t statusLineBytes = 256;

int32_t counterValue(const RunCounters& counters, int counter) {
    const int32_t values[StatusCounters] = {counters.sectionCount, counters.programmeCount,
                                            counters.updateCount, counters.invalidCount,
                                            counters.crcErrorCount};
    return values[counter];
}

// The line in one form, with the counters of the mask; its length.
size_t composeStatusLine(char* line, const RunCounters& counters, const StatusForm& form,
                         unsigned shown, const char* label) {
    // A run that names what it reads (the multiplex) says so in place of "Status".
    char* end = form.opening[0] != 0 && label[0] != 0 ? appendText(appendText(line, label), ": ")
                                                      : appendText(line, form.opening);
    const char* separator = "";
    for (int counter = 0; counter < StatusCounters; ++counter) {
        if ((shown & (1u << counter)) == 0) continue;
        end = appendText(appendDecimal(appendText(end, separator), counterValue(counters, counter)),
                         form.labels[counter]);
        separator = ", ";
    }
    if (counters.schedulePercent == scheduleShareNotFollowed)
        end = appendText(end, form.notFollowed);
    else if (counters.schedulePercent >= 0)
        end =
            appendText(appendDecimal(appendText(end, form.shareOpening), counters.schedulePercent),
                       form.shareLabel);
    return static_cast<size_t>(end - line);
}

// The widest form that fits in the columns less one; 0 columns take the widest.
size_t fitStatusLine(char* line, const RunCounters& counters, int32_t columns, const char* label) {
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    size_t length = 0;
    for (const StatusForm& form : statusForms) {
        length = composeStatusLine(line, counters, form, allCounters, label);
        if (columns <= 0 || length <= room) return length;
    }
    unsigned shown = allCounters;
    for (StatusCounter counter : leftOutFirst) {
        shown &= ~(1u << counter);
        length = composeStatusLine(line, counters, std::end(statusForms)[-1], shown, label);
        if (length <= room) return length;
    }
    return length < room ? length : room;
}

} // namespace

int32_t terminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return defaultTerminalColumns;
    return size.ws_col;
}

// On a terminal the line is rewritten in place, as wide as the terminal allows,
// and padded over what the last one left; elsewhere (a log file, cron) each
// line is whole, ended by a line feed.
void printStatusLine(RunContext& run) {
    if (run.settings.silent) return;
    char line[statusLineBytes];
    if (!run.statusOnEverySection) {
        size_t length = fitStatusLine(line, run.counters, 0, run.statusLabel);
        line[length] = '\n';
        fwrite_unlocked(line, 1, length + 1, stderr);
        return;
    }
    long long now = monotonicMs();
    if (run.statusColumns == 0 || now >= run.nextColumnsMs) {
        run.statusColumns = terminalColumns(2);
        run.nextColumnsMs = now + 1000;
    }
    size_t length = fitStatusLine(line, run.counters, run.statusColumns, run.statusLabel);
    fputc_unlocked('\r', stderr);
    fwrite_unlocked(line, 1, length, stderr);
    // A narrower terminal wraps what the last line left in any case.
    size_t padded = run.statusLength;
    if (padded > static_cast<size_t>(run.statusColumns - 1)) padded = length;
    for (size_t pad = length; pad < padded; ++pad)
        fputc_unlocked(' ', stderr);
    run.statusLength = length;
    run.statusLineOpen = true;
}

void closeStatusLine(RunContext& run) {
    if (run.statusLineOpen) fputc('\n', stderr);
    run.statusLineOpen = false;
    run.statusLength = 0;
}

void refreshStatusLine(RunContext& run) {
    if (run.settings.silent) return;
    if (!run.statusOnEverySection) {
        long long now = monotonicMs();
        if (now < run.nextStatusMs) return;
        run.nextStatusMs = now + 1000;
    }
    printStatusLine(run);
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
