// SPDX-License-Identifier: GPL-2.0-or-later
// The guide store past its memory: the programmes go on in an unlinked
// temporary file, the document is the one the memory gives, and no file is left
// behind, whether the run ends at its input's end, by a stop or with a write
// error.
#include "driver/driver.h"
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "input/section_reader.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const time_t soon = time(nullptr) / 3600 * 3600 + 3600;

// One event whose description is fifteen extended event descriptors of 240
// '&': some 18 KB once escaped, in a section of under 4 KB.
Bytes heavySection(uint16_t serviceId, uint16_t eventId, uint8_t version,
                   const std::string& title) {
    EventFixture event;
    event.eventId = eventId;
    event.startTime = startTimeOf(soon + 600 * (eventId % 100));
    event.descriptors = shortEvent("eng", bytesOf(title), {});
    for (uint8_t i = 0; i < 15; ++i)
        append(event.descriptors, extendedEvent(i, 14, "eng", {}, bytesOf(std::string(240, '&'))));
    // Section 0 of two whose section 1 never comes: no complete schedule ends
    // a live run early.
    SectionFixture header;
    header.tableId = 0x50;
    header.serviceId = serviceId;
    header.version = version;
    header.lastSectionNumber = 1;
    header.segmentLastSectionNumber = 1;
    return eitSection(header, {event});
}

// count events over three services, then the first tenth again in a newer
// version with other titles: replacements without -u, more versions with it.
Bytes heavyStream(int count) {
    Bytes stream;
    for (int i = 0; i < count; ++i)
        append(stream, heavySection(static_cast<uint16_t>(1 + i % 3), static_cast<uint16_t>(i), 0,
                                    "Programme " + std::to_string(i)));
    for (int i = 0; i < count / 10; ++i)
        append(stream, heavySection(static_cast<uint16_t>(1 + i % 3), static_cast<uint16_t>(i), 1,
                                    "Changed " + std::to_string(i)));
    return stream;
}

// The descriptors of this process open on a file in dir, unlinked or not.
std::vector<std::string> filesOpenIn(const std::string& dir, pid_t pid = getpid()) {
    std::vector<std::string> open;
    std::error_code error;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        char target[4096];
        ssize_t length = readlink(fd.path().c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        std::string path(target, static_cast<size_t>(length));
        if (path.rfind(dir + "/", 0) == 0) open.push_back(path);
    }
    return open;
}

// The pipe holds nothing more and the process sleeps: it waits for input.
bool waitsForInput(pid_t pid, int pipeEnd) {
    int waiting = -1;
    if (ioctl(pipeEnd, FIONREAD, &waiting) != 0 || waiting != 0) return false;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

bool isEmptyDirectory(const std::string& dir) {
    return std::filesystem::is_empty(dir);
}

struct StoreRun {
    std::string out;
    int status = -1;
    bool spilled = false;
    std::vector<std::string> openAtTheEnd; // files open in the directory before the store is freed
};

// The stream read in process, with the store's memory limited to limit bytes
// and its file in dir, to the end of the run.
StoreRun readWithLimit(const Bytes& stream, size_t limit, const std::string& dir,
                       bool keepUpdates) {
    RunState& run = freshRun();
    run.context.settings.silent = true;
    run.context.settings.skipUpdates = !keepUpdates;
    run.store.memoryLimit = limit;
    snprintf(run.store.directory, sizeof run.store.directory, "%s", dir.c_str());
    StoreRun result;
    result.out = captureRun([&] {
                     feedSectionBytes(run.context, run.reader, stream.data(), stream.size());
                     endSectionFraming(run.context, run.reader);
                     result.spilled = run.store.file != nullptr && run.store.spilled > 0;
                     result.openAtTheEnd = filesOpenIn(dir);
                     result.status = finishOutput(run);
                 }).out;
    freshRun(); // the store of the run is given back
    return result;
}

// A store of some 0.6 MB spilled at 64 KiB, and at every programme: the
// document of the store kept in memory, with -u and without. The file lies in
// the directory given, unlinked from the start, and is closed with the run.
TEST(GuideStore, ASpilledStoreGivesTheSameDocument) {
    Bytes stream = heavyStream(30);
    std::string dir = makeTempDir();
    for (bool keepUpdates : {false, true}) {
        StoreRun memory = readWithLimit(stream, storeMemoryBytes, dir, keepUpdates);
        ASSERT_EQ(memory.status, 0);
        EXPECT_FALSE(memory.spilled);
        EXPECT_EQ(countOf(memory.out, "<programme "), keepUpdates ? 33u : 30u);
        EXPECT_EQ(countOf(memory.out, ">Changed "), 3u);
        for (size_t limit : {size_t{64} << 10, size_t{1}}) {
            SCOPED_TRACE(std::to_string(limit) + (keepUpdates ? " -u" : ""));
            StoreRun spilled = readWithLimit(stream, limit, dir, keepUpdates);
            EXPECT_EQ(spilled.status, 0);
            EXPECT_TRUE(spilled.spilled);
            EXPECT_EQ(spilled.out, memory.out);
            ASSERT_EQ(spilled.openAtTheEnd.size(), 1u);
            EXPECT_NE(spilled.openAtTheEnd[0].find(" (deleted)"), std::string::npos)
                << spilled.openAtTheEnd[0];
            EXPECT_TRUE(filesOpenIn(dir).empty());
            EXPECT_TRUE(isEmptyDirectory(dir));
        }
    }
    std::filesystem::remove_all(dir);
}

// ---- the built program, past the 16 MiB of memory ----

// 1200 events of 18 KB each: some 21 MB of programmes, more than the memory
// holds.
const Bytes& bigStream() {
    static const Bytes stream = [] {
        Bytes bytes;
        for (int i = 0; i < 1200; ++i)
            append(bytes, heavySection(static_cast<uint16_t>(1 + i % 3), static_cast<uint16_t>(i),
                                       0, "Programme " + std::to_string(i)));
        return bytes;
    }();
    return stream;
}

// The -f file's directory takes the store's file, and holds nothing else once
// the run has ended; the document is the one standard output gets.
TEST(GuideStore, TheTemporaryFileIsGoneAfterARun) {
    std::string dir = makeTempDir();
    RunOptions options;
    options.args = {"-s", "-i", "-", "-f", dir + "/guide.xml"};
    options.input = bigStream();
    options.inputIsFile = true;
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "No [cst]zap channels.conf to produce channel info\n");
    std::string document = readFile(dir + "/guide.xml");
    EXPECT_EQ(countOf(document, "<programme "), 1200u);
    EXPECT_GT(document.size(), size_t{20} << 20);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"guide.xml"});
    options.args = {"-s", "-i", "-"};
    EXPECT_EQ(runNightjar(options).out, document);
    std::filesystem::remove_all(dir);
}

// A pipe that stays open: once the store has gone to its file in TMPDIR (seen
// in /proc as an unlinked file there), a stop ends the run, the stored guide is
// written whole, and the file is gone. A write error (standard output on
// /dev/full) ends the run with status 1, and leaves no file either.
TEST(GuideStore, NoTemporaryFileIsLeftAfterAStopOrAWriteError) {
    std::string tmp = makeTempDir();
    std::string dir = makeTempDir();
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    int out = open((dir + "/out.xml").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child =
        startNightjar({input[0], out, err}, dir, {"-s", "-t", "30", "-i", "-"}, {{"TMPDIR", tmp}});
    ASSERT_GE(child, 0);
    close(input[0]);
    close(out);
    close(err);
    const Bytes& stream = bigStream();
    for (size_t at = 0; at < stream.size();) {
        ssize_t written = write(input[1], stream.data() + at, stream.size() - at);
        ASSERT_GT(written, 0);
        at += static_cast<size_t>(written);
    }
    // Every byte taken from the pipe, and the run asleep waiting for more.
    std::vector<std::string> open;
    for (int waited = 0; waited < 200 && (open.empty() || !waitsForInput(child, input[1]));
         ++waited) {
        usleep(50 * 1000);
        open = filesOpenIn(tmp, child);
    }
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NE(open[0].find(" (deleted)"), std::string::npos) << open[0];
    EXPECT_TRUE(isEmptyDirectory(tmp));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(input[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(dir + "/err.txt"), "No [cst]zap channels.conf to produce channel info\n");
    std::string document = readFile(dir + "/out.xml");
    EXPECT_EQ(countOf(document, "<programme "), 1200u);
    EXPECT_TRUE(document.size() > 6 &&
                document.compare(document.size() - 6, 6, std::string(documentTail)) == 0);
    EXPECT_TRUE(isEmptyDirectory(tmp));

    writeFile(dir + "/in.eit", stream);
    ShellResult failed =
        runShell("cd " + dir + " && TMPDIR=" + tmp +
                 " " NIGHTJAR_BINARY " -s -i in.eit > /dev/full 2> full.txt; echo $?");
    EXPECT_EQ(failed.out, "1\n");
    EXPECT_NE(readFile(dir + "/full.txt").find("error writing the document"), std::string::npos)
        << readFile(dir + "/full.txt");
    EXPECT_TRUE(isEmptyDirectory(tmp));
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(tmp);
}

} // namespace
