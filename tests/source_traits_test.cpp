// SPDX-License-Identifier: GPL-2.0-or-later
// The input's traits, set when it is opened while the settings stay as the
// command line gave them, the clock a recording is read for, and the rank of
// the reasons a run ends.
#include "helpers/test_run.h"
#include "input/event_source.h"
#include "input/ts_input.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Opens path as the run's input with descriptor 0 kept for the test's process.
int32_t openKeepingStandardInput(RunContext& context, const char* path) {
    // The duplicate keeps the test's own standard input open whatever the opening does to
    // descriptor 0. dup2 then puts it back, on failure as on success, and closing the spare stops
    // each call from leaking a descriptor.
    int saved = dup(0);
    int32_t status = openEventSourceAt(context, path);
    dup2(saved, 0);
    close(saved);
    return status;
}

TEST(SourceTraits, ARegularFileLeavesTheSettingsAsGiven) {
    std::string path = testing::TempDir() + "nightjar_source_traits.bin";
    // Mode "wb" creates the file or empties one left by an earlier run, so the input has no bytes.
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fclose(file);
    RunContext& context = freshRun().context;
    // Values other than zero, so that a setting reset or overwritten by the opening would show.
    // The fields of the same names in context.source are checked apart and must be 0 here.
    context.settings.tableIdFilter = 0x50;
    context.settings.tableIdMask = 0xF0;
    context.settings.timeoutSeconds = 7;
    ASSERT_EQ(openKeepingStandardInput(context, path.c_str()), 0);
    EXPECT_EQ(context.settings.tableIdFilter, 0x50);
    EXPECT_EQ(context.settings.tableIdMask, 0xF0);
    EXPECT_EQ(context.settings.timeoutSeconds, 7);
    EXPECT_EQ(context.source.kind, SourceKind::RegularFile);
    EXPECT_STREQ(context.source.path, path.c_str());
    EXPECT_FALSE(context.source.live);
    EXPECT_FALSE(context.source.carriesServices);
    EXPECT_EQ(context.source.tableIdFilter, 0);
    EXPECT_EQ(context.source.tableIdMask, 0);
    EXPECT_EQ(context.source.timeoutSeconds, 0);
    unlink(path.c_str());
}

TEST(SourceTraits, ARecordingCarriesServicesAndAClockUntilItIsSettled) {
    RunState& run = freshRun();
    RunContext& context = run.context;
    EXPECT_FALSE(clockWanted(context));
    // One whole packet: sync byte 0x47, then PID 0x1FFF, the null packet, with the remaining bytes
    // zero. It holds no table, so the traits below cannot depend on one.
    uint8_t packet[188] = {0x47, 0x1F, 0xFF, 0x10};
    captureRun([&] { feedTransportBytes(context, run.reader.transport, packet, sizeof packet); });
    EXPECT_TRUE(context.source.transportStream);
    EXPECT_TRUE(context.source.carriesServices);
    EXPECT_TRUE(context.source.carriesClock);
    EXPECT_TRUE(clockWanted(context));
    // Nothing else changes between the two checks, so this flag alone ends the wish for a clock.
    context.clockSettled = true;
    EXPECT_FALSE(clockWanted(context));
}

TEST(RunEnd, AReasonOfHigherRankTakesThePlaceOfAnEarlierOne) {
    struct Case {
        RunEnd first;
        RunEnd second;
        RunEnd kept;
    };
    // Rising rank: OutOfRoom, NoNews, MaxTime, ScheduleComplete. Keeping the latest reason would
    // fail the third, fifth and sixth rows; keeping the first would fail the others.
    const Case cases[] = {
        {RunEnd::OutOfRoom, RunEnd::NoNews, RunEnd::NoNews},
        {RunEnd::NoNews, RunEnd::MaxTime, RunEnd::MaxTime},
        {RunEnd::MaxTime, RunEnd::NoNews, RunEnd::MaxTime},
        {RunEnd::MaxTime, RunEnd::ScheduleComplete, RunEnd::ScheduleComplete},
        {RunEnd::ScheduleComplete, RunEnd::MaxTime, RunEnd::ScheduleComplete},
        {RunEnd::ScheduleComplete, RunEnd::OutOfRoom, RunEnd::ScheduleComplete},
    };
    for (const Case& c : cases) {
        // A new context for each pair, as a reason kept from the row before could outrank both.
        RunContext context;
        EXPECT_FALSE(runShouldStop(context));
        requestEnd(context, c.first);
        requestEnd(context, c.second);
        EXPECT_EQ(context.end, c.kept);
        EXPECT_TRUE(runShouldStop(context));
    }
}

} // namespace
