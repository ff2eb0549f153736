// SPDX-License-Identifier: GPL-2.0-or-later
// Framing of the section stream: whole sections are taken however the reads cut
// the stream, sections are counted and CRC-tested, and a stream that cannot be
// framed ends the run with a line that says where.
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "input/section_reader.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

std::string status(int sections, int crcErrors) {
    return "Status: " + std::to_string(sections) + " pkts, 0 prgms, 0 updates, 0 invalid, " +
           std::to_string(crcErrors) + " CRC err";
}

// The line as a terminal takes it, rewritten in place.
std::string rewritten(int sections, int crcErrors) {
    return "\r" + status(sections, crcErrors);
}

// A section that no event walk writes anything for: table 0x70 with a short body,
// or a larger one of zeros, whose first event has an empty loop.
Bytes plainSection(uint8_t fill, size_t bodyBytes = 8) {
    return rawSection(0x70, Bytes(bodyBytes, fill));
}

// Feeds the stream in pieces of the given size, as reads would deliver it, and
// collects what the reader writes to standard error, as on a terminal: a status
// line per section.
struct FramingRun {
    std::string err;
    bool framed;
};

// The run's counters and the reader's end stay in the current run.
FramingRun feedInPieces(const Bytes& stream, size_t piece) {
    RunState& run = freshRun();
    run.context.statusOnEverySection = true;
    bool framed = true;
    CapturedOutput output = captureRun([&] {
        for (size_t at = 0; at < stream.size() && framed; at += piece)
            framed = feedSectionBytes(run.context, run.reader, stream.data() + at,
                                      std::min(piece, stream.size() - at));
        endSectionFraming(run.context, run.reader);
    });
    return FramingRun{output.err, framed};
}

TEST(SectionFraming, SectionsAreTakenWhateverTheReadsCut) {
    Bytes stream = concat({plainSection(1), plainSection(2, 300), plainSection(0, 4089)});
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{100}, stream.size()}) {
        SCOPED_TRACE(piece);
        FramingRun run = feedInPieces(stream, piece);
        EXPECT_TRUE(run.framed);
        EXPECT_EQ(currentRun().context.counters.sectionCount, 3);
        EXPECT_EQ(currentRun().context.counters.crcErrorCount, 0);
        EXPECT_EQ(run.err, rewritten(1, 0) + rewritten(2, 0) + rewritten(3, 0));
        EXPECT_EQ(currentRun().reader.end.stop, ReaderStop::Clean);
    }
}

TEST(SectionFraming, BadCrcIsCountedAndTheStreamGoesOn) {
    Bytes bad = plainSection(5);
    bad[4] ^= 0x80;
    FramingRun run = feedInPieces(concat({bad, plainSection(6)}), 1000);
    EXPECT_EQ(currentRun().context.counters.sectionCount, 2);
    EXPECT_EQ(currentRun().context.counters.crcErrorCount, 1);
    EXPECT_EQ(run.err, rewritten(1, 1) + rewritten(2, 1));
}

struct StallCase {
    const char* name;
    Bytes stream;
    ReaderStop stop;
    long long offset;
    int heldBytes;
};

TEST(SectionFraming, WhatStopsTheFraming) {
    Bytes one = plainSection(1);
    Bytes tooLong = {0x4E, 0xFF, 0xFE, 1, 2, 3}; // section_length 4094
    const std::vector<StallCase> cases = {
        {"zero table_id", concat({one, {0x00, 0xB0, 0x10}, one}), ReaderStop::ZeroTableId, 15, 0},
        {"lone zero byte", concat({one, {0x00}}), ReaderStop::ZeroTableId, 15, 1},
        {"section of 4097 bytes", concat({one, tooLong}), ReaderStop::SectionTooLong, 15, 6},
        {"one trailing byte", concat({one, {0x4E}}), ReaderStop::CutShort, 15, 1},
        {"two trailing bytes", concat({one, {0x4E, 0xF0}}), ReaderStop::CutShort, 15, 2},
        {"cut short", concat({one, Bytes(one.begin(), one.end() - 1)}), ReaderStop::CutShort, 15,
         14},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        FramingRun run = feedInPieces(c.stream, 4);
        EXPECT_EQ(currentRun().context.counters.sectionCount, 1);
        EXPECT_EQ(currentRun().reader.end.stop, c.stop);
        EXPECT_EQ(currentRun().reader.end.heldOffset, c.offset);
        if (c.stop == ReaderStop::CutShort) {
            EXPECT_EQ(currentRun().reader.end.heldBytes, c.heldBytes);
        }
    }
}

// The sections of these streams are time tables: the run has no EIT section,
// and so no guide to write.
const std::string noEit = "nightjar: standard input holds no EIT section\n";

// Through the binary: the messages, and what reaches standard error around them.
TEST(SectionReader, EndOfRunMessages) {
    Bytes one = plainSection(1);
    struct Case {
        Bytes stream;
        std::string line;
    };
    const std::vector<Case> cases = {
        {concat({one, {0x00}, one}),
         "Stopped reading at byte 15: table_id 0x00 where a section should start\n"},
        {concat({one, {0x4E, 0xFF, 0xFF}}),
         "Stopped reading at byte 15: a section of 4098 bytes does not fit in 4096\n"},
        {concat({one, {0x4E, 0xF0}}), "Input ended inside a section: 2 bytes dropped\n"},
        {one, ""},
    };
    for (const Case& c : cases) {
        for (bool silent : {false, true}) {
            std::vector<std::string> args = {"-i", "-"};
            if (silent) args.push_back("-s");
            RunOptions options;
            options.args = args;
            options.input = c.stream;
            options.inputIsFile = true;
            options.files = {{"channels.conf", ""}};
            RunResult run = runNightjar(options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, (silent ? c.line : status(1, 0) + "\n" + c.line) + noEit);
        }
    }
}

TEST(SectionReader, LargestSectionIsTakenFromAPipe) {
    RunOptions options;
    options.args = {"-i", "-"};
    options.input = concat({plainSection(0, 4089), plainSection(0, 4089)});
    options.files = {{"channels.conf", ""}};
    ASSERT_EQ(options.input.size(), 8192u);
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 1);
    // Standard error is no terminal: the final status line alone, on a line of
    // its own.
    EXPECT_EQ(run.err, status(2, 0) + "\n" + noEit);
}

TEST(SectionReader, EmptyInputWritesNoStatusLine) {
    RunOptions options;
    options.args = {"-i", "-"};
    options.files = {{"channels.conf", ""}};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.err, noEit);
}

TEST(SectionReader, SilentCountsWithoutAStatusLine) {
    Bytes stream;
    for (int i = 0; i < 50; ++i)
        append(stream, plainSection(static_cast<uint8_t>(i)));
    RunOptions options;
    options.args = {"-i", "-", "-s"};
    options.input = stream;
    options.inputIsFile = true;
    options.files = {{"channels.conf", ""}};
    EXPECT_EQ(runNightjar(options).err, noEit);
    options.args = {"-i", "-"};
    // A run shorter than a second into a standard error that is no terminal: the
    // final status line alone.
    EXPECT_EQ(runNightjar(options).err, status(50, 0) + "\n" + noEit);
}

} // namespace
