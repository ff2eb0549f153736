// SPDX-License-Identifier: GPL-2.0-or-later
// The status line: the same bytes as the "%d" template for every kind of counter
// value, nothing at all when silent, a whole line each time into a file, and
// on a terminal a line rewritten in place that fits the terminal's width.
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "input/section_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    snprintf(line, sizeof line, "Status: %d pkts, %d prgms, %d updates, %d invalid, %d CRC err",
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
    // Standard error is no terminal here: each line whole, ended by a line feed.
    for (const RunCounters& c : cases) {
        std::string once = expectedLine(c) + "\n";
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
        std::string once = expectedLine(values) + c.text + "\n";
        EXPECT_EQ(statusLineOf(values, false), once + once) << c.percent;
    }
}

namespace {

// The lines written as on a terminal of the given width, which the run looks
// at no more during the test.
std::string terminalLinesOf(const RunCounters& values, int32_t columns, int times) {
    RunState& run = freshRun();
    run.context.counters = values;
    run.context.statusOnEverySection = true;
    run.context.statusColumns = columns;
    run.context.nextColumnsMs = LLONG_MAX;
    return captureRun([&] {
               for (int i = 0; i < times; ++i)
                   printStatusLine(run.context);
               closeStatusLine(run.context);
           })
        .err;
}

struct WidthCase {
    int32_t columns;
    RunCounters counters;
    const char* line;
};

RunCounters withShare(RunCounters counters, int32_t percent) {
    counters.schedulePercent = percent;
    return counters;
}

} // namespace

// The widest form that fits the width less one: the full labels, then short
// ones, then without the opening word; then the counters least needed are
// left out (updates, invalid, CRC errors, sections), and at the very last the
// line is cut.
TEST(StatusLine, OnATerminalTheLineFitsTheWidth) {
    const RunCounters french = withShare({1509, 346, 21, 0, 1}, 100);
    const RunCounters notFollowed = withShare({1509, 346, 21, 0, 1}, scheduleShareNotFollowed);
    const WidthCase cases[] = {
        {200, french,
         "Status: 1509 pkts, 346 prgms, 21 updates, 0 invalid, 1 CRC err 100% of the schedule"},
        {84, french,
         "Status: 1509 pkts, 346 prgms, 21 updates, 0 invalid, 1 CRC err 100% of the schedule"},
        {83, french,
         "Status: 1509 pkts, 346 prgms, 21 upd, 0 inv, 1 CRC err, 100% of the schedule"},
        {80, french,
         "Status: 1509 pkts, 346 prgms, 21 upd, 0 inv, 1 CRC err, 100% of the schedule"},
        {60, french, "1509 pkts, 346 prgms, 21 upd, 0 inv, 1 CRC, 100%"},
        {40, french, "1509 pkts, 346 prgms, 1 CRC, 100%"},
        {30, french, "1509 pkts, 346 prgms, 100%"},
        {20, french, "346 prgms, 100%"},
        {10, french, "346 prgms"},
        {80, notFollowed,
         "Status: 1509 pkts, 346 prgms, 21 upd, 0 inv, 1 CRC err, schedule not followed"},
        {40, notFollowed, "1509 pkts, 346 prgms, not followed"},
        {80, RunCounters{12, 3, 0, 0, 0},
         "Status: 12 pkts, 3 prgms, 0 updates, 0 invalid, 0 CRC err"},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.columns);
        std::string line = c.line;
        ASSERT_LE(line.size(), static_cast<size_t>(c.columns - 1)) << line;
        EXPECT_EQ(terminalLinesOf(c.counters, c.columns, 1), "\r" + line + "\n");
    }
}

// A shorter line pads over what the last one left; the end of the run ends the
// line with a line feed.
TEST(StatusLine, OnATerminalAShorterLinePadsOverTheLast) {
    RunState& run = freshRun();
    run.context.statusOnEverySection = true;
    run.context.statusColumns = 40;
    run.context.nextColumnsMs = LLONG_MAX;
    std::string err = captureRun([&] {
                          run.context.counters = withShare({99999, 9, 0, 0, 0}, 50);
                          printStatusLine(run.context);
                          run.context.counters = withShare({99999, 9999, 0, 0, 0}, 50);
                          printStatusLine(run.context);
                          closeStatusLine(run.context);
                      }).err;
    EXPECT_EQ(err, "\r99999 pkts, 9 prgms, 0 inv, 0 CRC, 50%"
                   "\r99999 pkts, 9999 prgms, 0 CRC, 50%    \n");
}

namespace {

const std::string frenchRecording = NIGHTJAR_SOURCE_DIR "/tests/data/captures/fr-dttv-2019.ts";

// Runs nightjar on the French recording with standard error on a
// pseudo-terminal of the given width; what the terminal received.
std::string runOnTerminal(unsigned short columns) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return "";
    int null = open("/dev/null", O_RDWR);
    std::string dir = makeTempDir();
    pid_t pid = startNightjar({null, null, slave}, dir, {"-i", frenchRecording});
    close(slave);
    close(null);
    std::string seen;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(master, buffer, sizeof buffer);
        if (count <= 0) break; // EIO once the child has closed the terminal
        seen.append(buffer, static_cast<size_t>(count));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seen : "";
}

// The pieces between carriage returns and line feeds.
std::vector<std::string> terminalPieces(const std::string& seen) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : seen) {
        if (c == '\r' || c == '\n') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

} // namespace

// The program on a pseudo-terminal of 40, 80 and 200 columns: every status line
// fits in the width less one, so none wraps, and it is rewritten in place
// (after every section, with the figures of the end last).
TEST(StatusLine, OnAPseudoTerminalNoLineWraps) {
    for (unsigned short columns : {40, 80, 200}) {
        SCOPED_TRACE(columns);
        std::string seen = runOnTerminal(columns);
        ASSERT_FALSE(seen.empty());
        EXPECT_NE(seen[0], '\n') << "an empty line opens standard error";
        size_t statusLines = 0;
        for (const std::string& piece : terminalPieces(seen)) {
            bool status = piece.find(" prgms") != std::string::npos;
            if (!status) continue;
            statusLines += 1;
            std::string trimmed = piece.substr(0, piece.find_last_not_of(' ') + 1);
            EXPECT_LT(trimmed.size(), columns) << trimmed;
        }
        EXPECT_GT(statusLines, 1000u);
        std::string last = seen.substr(0, seen.find("Schedule (actual)"));
        last = last.substr(last.rfind('\r', last.size() - 3) + 1);
        if (columns == 200) {
            EXPECT_EQ(last.rfind("Status: 1509 pkts, 346 prgms, 21 updates, 0 invalid, 1 CRC err "
                                 "79% of the schedule",
                                 0),
                      0u)
                << last;
        }
        if (columns == 40) {
            EXPECT_EQ(last.rfind("1509 pkts, 346 prgms, 0 inv, 1 CRC, 79%", 0), 0u) << last;
        }
    }
}

// Into a file (a log, cron's mail) each status line is whole, ended by a line
// feed: no carriage return, and no empty line.
TEST(StatusLine, IntoAFileEachLineEndsWithALineFeed) {
    std::string dir = makeTempDir();
    std::string errPath = dir + "/err.log";
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    ASSERT_GE(err, 0);
    // A recording read slowly enough for more than one line: from a pipe fed in
    // pieces over two seconds and more.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    pid_t pid = startNightjar({feed[0], null, err}, dir, {"-i", "-", "-t", "5"});
    close(feed[0]);
    close(err);
    close(null);
    std::string recording = readFile(frenchRecording);
    const size_t piece = recording.size() / 5;
    for (size_t at = 0; at < recording.size(); at += piece) {
        size_t length = std::min(piece, recording.size() - at);
        ASSERT_EQ(write(feed[1], recording.data() + at, length), static_cast<ssize_t>(length));
        usleep(600 * 1000);
    }
    close(feed[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string text = readFile(errPath);
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;
    EXPECT_NE(text[0], '\n');
    size_t lines = 0;
    for (size_t at = text.find("Status: "); at != std::string::npos;
         at = text.find("Status: ", at + 1)) {
        EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << text;
        lines += 1;
    }
    EXPECT_GE(lines, 2u) << text;
    std::filesystem::remove_all(dir);
}
