// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the whole pipeline from a byte stream. Framing, the CRC
// test, the event walk, every renderer and the text conversion, with the
// document checked for well-formed XML and valid UTF-8 after every input.
#include "driver/driver.h"
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "fuzz_support.h"
#include "input/section_reader.h"
#include "input/ts_input.h"
#include "pipeline_input.h"
#include "text/dvb_text.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzSupport();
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PipelineRun run = readPipelineInput(data, size);
    RunState& target = resetFuzzRun();
    RunSettings& settings = target.context.settings;
    settings.skipUpdates = !run.keepUpdates;
    settings.skipInvalidDates = !run.allDates;
    openDefaultCharset(target.texts, run.encoding);
    settings.timeOffsetHours = run.offsetHours;
    settings.inputFormat =
        run.transportStream ? InputFormat::TransportStream : InputFormat::Sections;
    // A recording's SDT names the channels, and its programmes wait for it.
    target.context.readServiceNames = run.transportStream;
    startSectionRouting(target);
    beginCapture();
    OutputBuffer& out = target.document.out;
    writeDocumentHead(out);
    feedStream(target, run);
    finishSectionRouting(target);
    reportReaderStop(target.reader);
    writeLiteral(out, "</tv>\n");
    checkDocument(endCapture());
    return 0;
}
