// SPDX-License-Identifier: GPL-2.0-or-later
// How a fuzz_pipeline input is read: three header bytes that choose the run's
// settings, how the stream reaches the run and the time zone, then the stream.
// Shared by the fuzz target and the corpus test.
#pragma once

#include "input/crc32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Byte 0 of an input.
constexpr uint8_t pipelineKeepUpdates = 0x01;  // -u
constexpr uint8_t pipelineAllDates = 0x02;     // -d
constexpr uint8_t pipelineEncodingMask = 0x0C; // -e, an index into pipelineEncodings
constexpr uint8_t pipelineCrcMask = 0x30;      // both bits: CRCs as they are; else made sound
constexpr uint8_t pipelineChunked = 0x40;      // stream fed in pieces of parameter + 1 bytes
constexpr uint8_t pipelineOffset = 0x80;       // -o (parameter % 25) - 12
// Byte 1: the parameter in its low seven bits, and whether the stream is a
// recorded transport stream (its CRCs then stay as they are).
constexpr uint8_t pipelineTransport = 0x80;
constexpr uint8_t pipelineParameterMask = 0x7F;
// Byte 2: how the stream reaches the run (PipelineSource), and the time zone
// (an index into pipelineZones).
constexpr uint8_t pipelineSourceMask = 0x03;
constexpr uint8_t pipelineZoneMask = 0x3C;
constexpr int pipelineZoneShift = 2;
constexpr size_t pipelineHeaderBytes = 3;

inline constexpr const char* pipelineEncodings[4] = {"ISO6937", "ISO-8859-9", "UTF-8",
                                                     "ISO-10646/UCS2"};

// How the stream reaches the run: fed from memory to the section framing or,
// when byte 1 says so, to the transport stream reader (in pieces when byte 0
// asks); or read from standard input, a regular file, by the program's own
// read loops with the input format told from the first bytes or forced.
enum class PipelineSource : uint8_t { Fed, ReadAuto, ReadSections, ReadTransport };

// Zones with whole, half- and quarter-hour offsets, offsets changed in the
// past, summer time of half an hour, and leap seconds (right/).
inline constexpr const char* pipelineZones[16] = {"UTC",
                                                  "Europe/London",
                                                  "Europe/Berlin",
                                                  "America/New_York",
                                                  "Asia/Kolkata",
                                                  "Asia/Kathmandu",
                                                  "America/St_Johns",
                                                  "Australia/Adelaide",
                                                  "Australia/Lord_Howe",
                                                  "Asia/Tehran",
                                                  "Pacific/Chatham",
                                                  "Pacific/Kiritimati",
                                                  "America/Caracas",
                                                  "right/UTC",
                                                  "right/Europe/Berlin",
                                                  "Pacific/Apia"};

struct PipelineRun {
    bool keepUpdates = false;
    bool allDates = false;
    const char* encoding = pipelineEncodings[0];
    int32_t offsetHours = 0;
    size_t chunkBytes = 0; // 0: the stream in one piece
    // A recording: fed to the transport stream reader, its CRCs kept as they
    // are, and its SDT naming the channels.
    bool transportStream = false;
    PipelineSource source = PipelineSource::Fed;
    const char* zone = pipelineZones[0]; // TZ
    std::vector<uint8_t> stream;
};

// Makes the CRC_32 of every section that framing would take sound, in place.
// Framing follows the reader: section_length from the 12 bits after the
// table_id, and it ends at a 0x00 table_id, a section longer than 4096 bytes or
// one cut short. A section too short to hold a CRC_32 is left alone.
inline void makeSectionCrcsSound(std::vector<uint8_t>& stream) {
    size_t at = 0;
    while (stream.size() - at >= 3 && stream[at] != 0x00) {
        size_t total = 3 + (((stream[at + 1] & 0x0F) << 8) | stream[at + 2]);
        if (total > 4096 || total > stream.size() - at) return;
        if (total >= 7) {
            uint8_t* section = stream.data() + at;
            uint32_t crc = sectionCrc32(section, total - 4);
            section[total - 4] = static_cast<uint8_t>(crc >> 24);
            section[total - 3] = static_cast<uint8_t>(crc >> 16);
            section[total - 2] = static_cast<uint8_t>(crc >> 8);
            section[total - 1] = static_cast<uint8_t>(crc);
        }
        at += total;
    }
}

// An input shorter than its header is an empty stream with default settings.
inline PipelineRun readPipelineInput(const uint8_t* data, size_t size) {
    PipelineRun run;
    if (size < pipelineHeaderBytes) return run;
    uint8_t mode = data[0];
    uint8_t parameter = data[1] & pipelineParameterMask;
    run.transportStream = (data[1] & pipelineTransport) != 0;
    run.source = static_cast<PipelineSource>(data[2] & pipelineSourceMask);
    run.zone = pipelineZones[(data[2] & pipelineZoneMask) >> pipelineZoneShift];
    run.keepUpdates = (mode & pipelineKeepUpdates) != 0;
    run.allDates = (mode & pipelineAllDates) != 0;
    run.encoding = pipelineEncodings[(mode & pipelineEncodingMask) >> 2];
    if (mode & pipelineOffset) run.offsetHours = parameter % 25 - 12;
    if (mode & pipelineChunked) run.chunkBytes = static_cast<size_t>(parameter) + 1;
    run.stream.assign(data + pipelineHeaderBytes, data + size);
    if ((mode & pipelineCrcMask) != pipelineCrcMask && !run.transportStream)
        makeSectionCrcsSound(run.stream);
    return run;
}

// The command line that gives the program the same settings.
inline std::vector<std::string> pipelineArguments(const PipelineRun& run) {
    std::vector<std::string> args;
    switch (run.source) {
    case PipelineSource::Fed:
        args.push_back(run.transportStream ? "--input-format=ts" : "--input-format=sections");
        break;
    case PipelineSource::ReadAuto:
        args.push_back("--input-format=auto");
        break;
    case PipelineSource::ReadSections:
        args.push_back("--input-format=sections");
        break;
    case PipelineSource::ReadTransport:
        args.push_back("--input-format=ts");
        break;
    }
    if (run.keepUpdates) args.push_back("-u");
    if (run.allDates) args.push_back("-d");
    if (run.encoding != pipelineEncodings[0]) {
        args.push_back("-e");
        args.push_back(run.encoding);
    }
    if (run.offsetHours != 0) {
        args.push_back("-o");
        args.push_back(std::to_string(run.offsetHours));
    }
    return args;
}

// The three header bytes of an input with these settings and sound CRCs, fed
// from memory in UTC unless told otherwise, for seeds.
inline std::vector<uint8_t> pipelineHeader(bool keepUpdates, bool allDates, int encoding = 0,
                                           bool transportStream = false,
                                           PipelineSource source = PipelineSource::Fed,
                                           int zone = 0) {
    uint8_t mode = static_cast<uint8_t>((keepUpdates ? pipelineKeepUpdates : 0) |
                                        (allDates ? pipelineAllDates : 0) | (encoding & 3) << 2);
    uint8_t reading = static_cast<uint8_t>(static_cast<int>(source) |
                                           (zone << pipelineZoneShift & pipelineZoneMask));
    return {mode, transportStream ? pipelineTransport : uint8_t{0}, reading};
}
