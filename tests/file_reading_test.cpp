// SPDX-License-Identifier: GPL-2.0-or-later
// A regular file and a pipe of the same bytes give the same document, status
// lines and end-of-run lines, whatever the reads cut, and a stop signal ends a
// run on a large file at once.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Sections of table 0x70 (walked by no event reader) that fill exactly bytes,
// mostly 4001 bytes long so that they straddle every read buffer boundary.
Bytes sectionsFilling(size_t bytes, uint8_t fill = 1) {
    Bytes stream;
    while (bytes > 0) {
        size_t length = bytes < 4001 ? bytes : 4001;
        if (bytes - length > 0 && bytes - length < 7) length = bytes - 7;
        append(stream, rawSection(0x70, Bytes(length - 7, fill++)));
        bytes -= length;
    }
    return stream;
}

constexpr size_t mib = size_t{1} << 20;

struct SameBytesCase {
    std::string name;
    Bytes stream;
};

std::vector<SameBytesCase> sameBytesCases() {
    Bytes one = rawSection(0x70, Bytes(8, 9));
    Bytes badCrc = one;
    badCrc[5] ^= 0x01;
    const Bytes zero = {0x00, 0xB0, 0x10, 1, 2, 3};
    const Bytes tooLong = {0x4E, 0xFF, 0xFE, 1, 2, 3};
    std::vector<SameBytesCase> cases = {
        {"empty", {}},
        {"one section", one},
        {"a bad CRC among sound ones", concat({one, badCrc, one})},
        {"zero table_id at 15", concat({one, zero, one})},
        {"lone zero byte at the end", concat({one, {0x00}})},
        {"too long at 15", concat({one, tooLong})},
        {"cut inside a section", concat({one, Bytes(one.begin(), one.end() - 3)})},
        {"two bytes of a header at the end", concat({one, {0x4E, 0xF0}})},
        {"clean, past eight read buffers", sectionsFilling(2 * mib + 12345)},
        {"bad CRC past the first megabyte",
         concat({sectionsFilling(mib + 100), badCrc, sectionsFilling(5000)})},
    };
    // Stalls and cuts past the first read of the buffer, at and around the first
    // megabyte's end, and past the second.
    for (size_t at : {size_t{300} << 10, mib - 1, mib, mib + 1, 3 * mib + 777}) {
        std::string where = std::to_string(at);
        cases.push_back({"zero table_id at " + where, concat({sectionsFilling(at), zero, one})});
        cases.push_back({"too long at " + where, concat({sectionsFilling(at), tooLong, one})});
        cases.push_back(
            {"cut at " + where, concat({sectionsFilling(at), Bytes(one.begin(), one.end() - 1)})});
    }
    return cases;
}

TEST(RegularFileReading, FileAndPipeGiveTheSameOutput) {
    for (const SameBytesCase& c : sameBytesCases()) {
        SCOPED_TRACE(c.name);
        for (bool silent : {false, true}) {
            RunOptions options;
            options.args = {"-i", "-"};
            if (silent) options.args.push_back("-s");
            // The time tables come after an EIT section, so that the run has a guide.
            options.input = concat({eventlessSection(), c.stream});
            options.files = {{"channels.conf", ""}};
            options.inputIsFile = false;
            RunResult piped = runNightjar(options);
            options.inputIsFile = true;
            RunResult fromFile = runNightjar(options);
            EXPECT_EQ(fromFile.status, 0);
            EXPECT_EQ(fromFile.status, piped.status);
            EXPECT_EQ(fromFile.out, piped.out);
            EXPECT_EQ(withLastStatusLineOnly(fromFile.err), withLastStatusLineOnly(piped.err));
        }
    }
}

// The counters of the last status line in what a run wrote to standard error.
int lastSectionCount(const std::string& err) {
    size_t at = err.rfind("Status: ");
    if (at == std::string::npos) return -1;
    return std::stoi(err.substr(at + 8));
}

// SIGINT to a run over a file that takes seconds to read ends it promptly: the
// sections already read are finished, the document is closed and the exit
// status is 0.
TEST(RegularFileReading, StopSignalEndsARunOnALargeFile) {
    std::string dir = makeTempDir();
    std::string input = dir + "/large.eit";
    const int sections = 1500000;
    {
        Bytes stream;
        stream.reserve(static_cast<size_t>(sections) * 80);
        for (int i = 0; i < sections; ++i)
            append(stream, titledEventSection(static_cast<uint16_t>(1 + i / 60000),
                                              static_cast<uint16_t>(i % 60000),
                                              "A programme title of some length"));
        writeFile(input, stream);
    }
    writeFile(dir + "/channels.conf", {});
    std::string document = dir + "/guide.xml";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int in = open(input.c_str(), O_RDONLY);
        int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = open("/dev/null", O_WRONLY);
        if (in < 0 || err < 0 || out < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execl(NIGHTJAR_BINARY, NIGHTJAR_BINARY, "-i", "-", "-f", document.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The signal goes once the run handles it (however slowly a loaded machine
    // starts it), and some 300 ms into the reading.
    auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handlerInstalled(pid, SIGINT) && std::chrono::steady_clock::now() < ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    int status = 0;
    // A guard against a run that does not stop, generous for a loaded machine.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < limit) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "nightjar did not end within 30 s of SIGINT";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string written = readFile(document);
    const std::string tail = "</tv>\n";
    ASSERT_GE(written.size(), tail.size());
    EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
    std::string err = readFile(dir + "/err");
    int taken = lastSectionCount(err);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, sections);
    // The whole sections already read are finished: each gave its programme,
    // and what the stop left unread is less than one section (every section
    // has the same length), not the rest of the read buffer.
    size_t programmes = 0;
    for (size_t at = written.find("<programme "); at != std::string::npos;
         at = written.find("<programme ", at + 1))
        ++programmes;
    EXPECT_EQ(programmes, static_cast<size_t>(taken));
    const size_t sectionBytes = titledEventSection(1, 0, "A programme title of some length").size();
    const std::string unread = "Stopped with ";
    size_t at = err.find(unread);
    if (at != std::string::npos) {
        int held = std::stoi(err.substr(at + unread.size()));
        EXPECT_GT(held, 0);
        EXPECT_LT(static_cast<size_t>(held), sectionBytes) << err.substr(at);
        EXPECT_LT(held, 4096);
    }
}

} // namespace
