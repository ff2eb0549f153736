// SPDX-License-Identifier: GPL-2.0-or-later
// The status line: the same bytes as the "%d" template for every kind of counter
// value, and nothing at all when silent.
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/test_run.h"
#include "input/section_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string statusLineOf(const RunCounters& values, bool silent) {
    RunState& run = freshRun();
    run.context.counters = values;
    run.context.settings.silent = silent;
    return captureRun([&] {
               printStatusLine(run.context);
               printStatusLine(run.context);
           })
        .err;
}

std::string expectedLine(const RunCounters& c) {
    char line[160];
    snprintf(line, sizeof line, "\r Status: %d pkts, %d prgms, %d updates, %d invalid, %d CRC err",
             c.sectionCount, c.programmeCount, c.updateCount, c.invalidCount, c.crcErrorCount);
    return line;
}

} // namespace

TEST(StatusLine, SameBytesAsTheTemplate) {
    const RunCounters cases[] = {
        {0, 0, 0, 0, 0},
        {1, 2, 3, 4, 5},
        {9, 10, 99, 100, 101},
        {123456789, 1000000, 65535, 4096, 7},
        {INT_MAX, INT_MAX - 1, 1999999999, 1000000000, 999999999},
        {-1, -10, -2147483647, INT_MIN, -100},
    };
    for (const RunCounters& c : cases) {
        std::string once = expectedLine(c);
        EXPECT_EQ(statusLineOf(c, false), once + once) << c.sectionCount;
    }
}

TEST(StatusLine, SilentWritesNothing) {
    EXPECT_EQ(statusLineOf({5, 4, 3, 2, 1}, true), "");
}

struct ShareCase {
    int32_t percent;
    const char* text; // after the CRC count
};

TEST(StatusLine, TheScheduleShareAfterTheCrcCount) {
    const ShareCase cases[] = {
        {scheduleShareUnknown, ""},
        {0, " 0% of the schedule"},
        {57, " 57% of the schedule"},
        {100, " 100% of the schedule"},
        {scheduleShareNotFollowed, " schedule not followed past 65,536 sub-tables"},
    };
    for (const ShareCase& c : cases) {
        RunCounters values{7, 6, 5, 4, 3};
        values.schedulePercent = c.percent;
        std::string once = expectedLine(values) + c.text;
        EXPECT_EQ(statusLineOf(values, false), once + once) << c.percent;
    }
}
