// SPDX-License-Identifier: GPL-2.0-or-later
// What both readers of the input do with a section: its length from its header,
// the steps for each whole one and what a section held at the end means.
#include "input/section_intake.h"

#include "bytes/byte_view.h"
#include "input/crc32.h"
#include "input/status_line.h"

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

ReaderStop stopInsideSection(const RunContext& run) {
    if (run.end == RunEnd::ScheduleComplete) return ReaderStop::Clean;
    return runShouldStop(run) ? ReaderStop::Stopped : ReaderStop::CutShort;
}
