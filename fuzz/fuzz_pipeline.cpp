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
void feedStream(const PipelineRun& run) {
    const uint8_t* data = run.stream.data();
    size_t left = run.stream.size();
    size_t piece = run.chunkBytes != 0 ? run.chunkBytes : left;
    if (run.transportStream) resetTransportStream();
    while (left > 0) {
        size_t count = piece < left ? piece : left;
        bool going = run.transportStream ? feedTransportBytes(runContext, data, count)
                                         : feedSectionBytes(runContext, data, count);
        if (!going) break;
        data += count;
        left -= count;
    }
    if (run.transportStream) {
        endTransportStream(runContext);
        reportTransportTrouble();
    } else {
        endSectionFraming(runContext);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PipelineRun run = readPipelineInput(data, size);
    resetFuzzRun();
    settings.skipUpdates = !run.keepUpdates;
    settings.skipInvalidDates = !run.allDates;
    openDefaultCharset(run.encoding);
    settings.timeOffsetHours = run.offsetHours;
    settings.inputFormat =
        run.transportStream ? InputFormat::TransportStream : InputFormat::Sections;
    // A recording's SDT names the channels, and its programmes wait for it.
    runContext.readServiceNames = run.transportStream;
    resetSectionRouter(runContext);
    beginCapture();
    writeDocumentHead();
    feedStream(run);
    finishSectionRouting(runContext);
    reportReaderStop();
    fputs("</tv>\n", stdout);
    checkDocument(endCapture());
    return 0;
}
