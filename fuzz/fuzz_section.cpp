// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: one section handed to the event parser from a heap block
// of exactly its size, so that AddressSanitizer reports any read past its end.
#include "channels/channel_merge.h"
#include "channels/service_names.h"
#include "driver/run_state.h"
#include "events/event_section.h"
#include "fuzz_support.h"
#include "input/section_reader.h"
#include "pipeline_input.h"
#include "text/dvb_text.h"

#include <cstring>
#include <memory>
#include <vector>

// Byte 0 of an input; the section follows.
constexpr uint8_t sectionKeepUpdates = 0x01;   // -u
constexpr uint8_t sectionAllDates = 0x02;      // -d
constexpr uint8_t sectionThroughReader = 0x04; // CRC made sound, then the reader's step
constexpr uint8_t sectionTwice = 0x08;         // handed over twice (repeats, updates)
constexpr uint8_t sectionEncodingMask = 0x30;
constexpr uint8_t sectionAsServiceTable = 0x40; // read as an SDT section, then its channels

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzSupport();
    return 0;
}

namespace {

void handOver(const uint8_t* section, size_t size, bool throughReader, bool serviceTable) {
    RunState& run = fuzzRun();
    if (serviceTable) {
        takeServiceSection(run.services, run.texts, section, static_cast<int32_t>(size));
        serviceTableSettled(run.services);
        // Every named service as one with programmes, so that each name is written.
        const ServiceList& services = run.services.services;
        for (uint32_t i = 0; i < services.count; ++i)
            addInOrder(run.roster.withProgrammes, services.records[i].serviceId);
        writeMergedChannels({run.listed, run.services, run.roster.withProgrammes, true},
                            {run.document.out, run.texts, run.channels, run.roster.declared, {}});
        return;
    }
    if (throughReader) {
        takeSection(run.context, 0x12, section, static_cast<int32_t>(size));
        return;
    }
    const EventWalkContext walk{run.context.settings, run.context.counters, run.seen, run.times,
                                run.channels,         run.store,            run.texts};
    parseEventSection(walk, section, static_cast<int32_t>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 + 4096) return 0;
    uint8_t mode = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    bool throughReader = (mode & sectionThroughReader) != 0;
    // The reader hands on only sections of 3 + section_length bytes with a sound
    // CRC; the parser alone gets the bytes as they came.
    if (throughReader) makeSectionCrcsSound(bytes);
    std::unique_ptr<uint8_t[]> section(new uint8_t[bytes.size()]);
    if (!bytes.empty()) memcpy(section.get(), bytes.data(), bytes.size());
    RunState& run = resetFuzzRun();
    RunSettings& settings = run.context.settings;
    settings.skipUpdates = (mode & sectionKeepUpdates) == 0;
    settings.skipInvalidDates = (mode & sectionAllDates) == 0;
    openDefaultCharset(run.texts, pipelineEncodings[(mode & sectionEncodingMask) >> 4]);
    beginCapture();
    bool serviceTable = (mode & sectionAsServiceTable) != 0;
    handOver(section.get(), bytes.size(), throughReader, serviceTable);
    if (mode & sectionTwice) {
        // A second transmission with the next version_number.
        if (bytes.size() > 5) section[5] = static_cast<uint8_t>(section[5] + 2);
        handOver(section.get(), bytes.size(), false, serviceTable);
    }
    // The stored programmes, as the end of a run writes them.
    writeStoredProgrammes(run.store, run.store.entries, run.store.count, run.document.out);
    checkDocumentBody(endCapture());
    return 0;
}
