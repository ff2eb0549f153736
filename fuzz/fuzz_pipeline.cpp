// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the whole pipeline from a byte stream. Input detection, the
// read loops, framing, the CRC test, the event walk, every renderer, the text
// conversion and local times, with the document checked for well-formed XML
// and valid UTF-8 after every input.
#include "driver/driver.h"
#include "driver/run_state.h"
#include "driver/guide_document.h"
#include "driver/section_router.h"
#include "fuzz_support.h"
#include "input/event_source.h"
#include "input/section_reader.h"
#include "input/ts_input.h"
#include "pipeline_input.h"
#include "text/dvb_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The zone TZ names now: changed only when an input asks for another.
const char* zoneInUse = nullptr;

void useZone(const char* zone) {
    if (zoneInUse != nullptr && strcmp(zoneInUse, zone) == 0) return;
    setenv("TZ", zone, 1);
    tzset();
    zoneInUse = zone;
}

// Standard input becomes a memory file, a regular file that each input refills.
void makeStandardInputAFile() {
    int fd = memfd_create("fuzz_pipeline_input", 0);
    if (fd < 0 || dup2(fd, 0) != 0) abort();
    close(fd);
}

void putOnStandardInput(const std::vector<uint8_t>& stream) {
    if (ftruncate(0, 0) != 0 || lseek(0, 0, SEEK_SET) != 0) abort();
    size_t done = 0;
    while (done < stream.size()) {
        ssize_t count = write(0, stream.data() + done, stream.size() - done);
        if (count <= 0) abort();
        done += static_cast<size_t>(count);
    }
    if (lseek(0, 0, SEEK_SET) != 0) abort();
}

InputFormat formatOf(PipelineSource source) {
    switch (source) {
    case PipelineSource::ReadSections:
        return InputFormat::Sections;
    case PipelineSource::ReadTransport:
        return InputFormat::TransportStream;
    case PipelineSource::Fed:
    case PipelineSource::ReadAuto:
        break;
    }
    return InputFormat::Auto;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzSupport();
    makeStandardInputAFile();
    return 0;
}

namespace {

// The stream as reads would deliver it, in pieces of chunkBytes when set, to
// the section framing or to the transport stream reader.
void feedStream(RunState& target, const PipelineRun& run) {
    RunContext& context = target.context;
    SectionReader& reader = target.reader;
    const uint8_t* data = run.stream.data();
    size_t left = run.stream.size();
    size_t piece = run.chunkBytes != 0 ? run.chunkBytes : left;
    while (left > 0) {
        size_t count = piece < left ? piece : left;
        bool going = run.transportStream
                         ? feedTransportBytes(context, reader.transport, data, count)
                         : feedSectionBytes(context, reader, data, count);
        if (!going) break;
        data += count;
        left -= count;
    }
    if (run.transportStream) {
        endTransportStream(context, reader.transport, reader.end);
        reportTransportTrouble(reader.transport);
    } else {
        endSectionFraming(context, reader);
    }
}

// The stream as the program reads it: standard input, a regular file, set up
// as the program sets up its source, then its read loops.
void readStream(RunState& target, const PipelineRun& run) {
    putOnStandardInput(run.stream);
    RunContext& context = target.context;
    if (openEventSource(context) != 0) abort();
    readSectionStream(context, target.reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PipelineRun run = readPipelineInput(data, size);
    RunState& target = resetFuzzRun();
    RunSettings& settings = target.context.settings;
    settings.skipUpdates = !run.keepUpdates;
    settings.skipInvalidDates = !run.allDates;
    openDefaultCharset(target.texts, run.encoding);
    settings.timeOffsetHours = run.offsetHours;
    useZone(run.zone);
    bool fed = run.source == PipelineSource::Fed;
    if (fed)
        settings.inputFormat =
            run.transportStream ? InputFormat::TransportStream : InputFormat::Sections;
    else
        settings.inputFormat = formatOf(run.source);
    // A recording's SDT names the channels.
    target.context.readServiceNames = run.transportStream;
    startSectionRouting(target);
    beginCapture();
    OutputBuffer& out = target.document.out;
    if (fed)
        feedStream(target, run);
    else
        readStream(target, run);
    selectGuide(target);
    reportReaderStop(target.reader);
    reportUnopenedCharsets(target.texts);
    writeGuide(target);
    writeLiteral(out, "</tv>\n");
    checkDocument(endCapture());
    return 0;
}
