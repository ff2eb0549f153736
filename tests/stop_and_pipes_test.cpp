// SPDX-License-Identifier: GPL-2.0-or-later
// Runs that must end: named pipes and /dev/stdin given with -i end with their
// input, and a stop signal while standard output is blocked ends the run at once
// with status 1, since the document cannot be completed.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/ts_mux.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sections 0 of tables of two whose section 1 never comes: a live run on them
// ends with its input, a signal or its timer, never with its schedule complete.
Bytes someEvents(int count) {
    Bytes stream;
    for (int i = 0; i < count; ++i) {
        SectionFixture header;
        header.serviceId = static_cast<uint16_t>(1 + i / 1000);
        header.lastSectionNumber = 1;
        append(stream, titledEventSection(header, static_cast<uint16_t>(i % 1000),
                                          "Programme " + std::to_string(i)));
    }
    return stream;
}

// Runs a shell command and gives what it printed.
std::string shellOutput(const std::string& command) {
    return runShell(command).out;
}

struct PipeCase {
    const char* name;
    std::string command; // run in the directory that holds in.eit; writes out.xml
};

// A pipe given by its path behaves as standard input that is a pipe: the run
// ends with its input. timeout(1) turns a run that never ends into status 124.
TEST(PipeInputs, NamedPipesAndStandardInputPathsEndWithTheirInput) {
    std::string dir = makeTempDir();
    writeFile(dir + "/in.eit", someEvents(20));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    const std::string nightjar = std::string("timeout 10 ") + NIGHTJAR_BINARY + " -s -t 30 ";
    const std::vector<PipeCase> cases = {
        {"named pipe", "(cat in.eit > fifo &) ; " + nightjar + "-i fifo > out.xml"},
        {"/dev/stdin as a pipe", "cat in.eit | " + nightjar + "-i /dev/stdin > out.xml"},
        {"/dev/stdin as a file", nightjar + "-i /dev/stdin < in.eit > out.xml"},
        {"process substitution", "bash -c '" + nightjar + "-i <(cat in.eit) > out.xml'"},
    };
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir + "/out.xml");
        std::string status =
            shellOutput("cd " + dir + " && { " + c.command + "; } 2>/dev/null; echo $?");
        EXPECT_EQ(status, "0\n");
        std::string out = readFile(dir + "/out.xml");
        size_t programmes = 0;
        for (size_t at = out.find("<programme "); at != std::string::npos;
             at = out.find("<programme ", at + 1))
            ++programmes;
        EXPECT_EQ(programmes, 20u);
        EXPECT_EQ(out.substr(out.size() < 6 ? 0 : out.size() - 6), documentTail);
    }
    std::filesystem::remove_all(dir);
}

// Standard output is a pipe that nobody reads: the run blocks writing the
// document. A stop signal then cannot lead to a complete document, so the run
// ends at once with a message and status 1 instead of hanging.
TEST(BlockedOutput, StopSignalWhileOutputIsBlockedEndsWithStatusOne) {
    std::string dir = makeTempDir();
    writeFile(dir + "/in.eit", someEvents(30000)); // megabytes of document
    std::string errPath = dir + "/err.txt";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t child = startNightjar({in, output[1], err}, dir, {"-s", "-i", "in.eit"});
        ASSERT_GE(child, 0);
        close(in);
        close(err);
        close(output[1]);
        usleep(500 * 1000); // long enough to fill the pipe and block
        kill(child, signal);
        int status = 0;
        pid_t ended = 0;
        for (int waited = 0; waited < 100 && ended == 0; ++waited) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) usleep(50 * 1000);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the run did not end within 5 s of the stop signal";
        } else {
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            const std::string message =
                "nightjar: standard output is blocked: the document cannot be completed\n";
            std::string err = readFile(errPath);
            EXPECT_GE(err.size(), message.size());
            EXPECT_EQ(err.substr(err.size() < message.size() ? 0 : err.size() - message.size()),
                      message);
        }
        close(output[0]);
    }
    std::filesystem::remove_all(dir);
}

// A reader that takes 16 KiB every 50 ms keeps the pipe full nearly all the
// time, but the document keeps going out: a stop half a second in lets the run
// close the document, however long the reader takes, and the run succeeds.
TEST(BlockedOutput, ASlowReaderAfterAStopGetsTheWholeDocument) {
    std::string dir = makeTempDir();
    writeFile(dir + "/in.eit", someEvents(12000)); // about 1.5 MB of document
    std::string errPath = dir + "/err.txt";
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    int in = open("/dev/null", O_RDONLY);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = startNightjar({in, output[1], err}, dir, {"-i", "in.eit"});
    ASSERT_GE(child, 0);
    close(in);
    close(err);
    close(output[1]);
    std::string document;
    char piece[16384];
    bool stopped = false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (!stopped && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) {
            kill(child, SIGTERM);
            stopped = true;
        }
        ssize_t count = read(output[0], piece, sizeof piece);
        if (count <= 0) break;
        document.append(piece, static_cast<size_t>(count));
        usleep(50 * 1000);
    }
    close(output[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(errPath);
    EXPECT_GT(document.size(), size_t{1} << 20);
    EXPECT_EQ(document.substr(document.size() < 6 ? 0 : document.size() - 6), documentTail);
    // Every section taken is in the document: one programme each.
    std::string errText = readFile(errPath);
    size_t at = errText.rfind("Status: ");
    ASSERT_NE(at, std::string::npos);
    size_t programmes = 0;
    for (size_t next = document.find("<programme "); next != std::string::npos;
         next = document.find("<programme ", next + 1))
        ++programmes;
    EXPECT_EQ(programmes, static_cast<size_t>(std::stoi(errText.substr(at + 8))));
    EXPECT_EQ(errText.find("standard output is blocked"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// A stop while the input is a live pipe and the document goes to -f: the
// document is closed, put in place of the file, and the run succeeds.
TEST(BlockedOutput, StopSignalWithAnOutputFileClosesTheDocument) {
    std::string dir = makeTempDir();
    writeFile(dir + "/in.eit", someEvents(300));
    writeFile(dir + "/guide.xml", bytesOf("yesterday"));
    std::string command =
        "cd " + dir + " && { (cat in.eit; sleep 2) | " + NIGHTJAR_BINARY +
        " -s -t 30 -i - -f guide.xml & sleep 0.5; kill -TERM $!; wait $!; echo $?; }";
    EXPECT_EQ(shellOutput(command), "0\n");
    std::string guide = readFile(dir + "/guide.xml");
    EXPECT_EQ(guide.substr(guide.size() < 6 ? 0 : guide.size() - 6), documentTail);
    EXPECT_NE(guide.find("Programme 299<"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().rfind(".guide.xml.", 0), std::string::npos);
    std::filesystem::remove_all(dir);
}

struct HeldCase {
    const char* name;
    Bytes stream; // ends inside a section
    int heldBytes;
};

// A stop signal while the input holds part of a section: the bytes were never
// cut short by the input, so the end-of-run line says that the run stopped.
TEST(StopSignals, BytesHeldAtAStopAreReportedAsUnread) {
    Bytes whole = titledEventSection(1, 1, "Whole");
    Bytes next = titledEventSection(1, 2, "Next");
    Bytes sections = concat({whole, Bytes(next.begin(), next.begin() + 10)});
    std::vector<Bytes> many;
    for (uint16_t i = 0; i < 8; ++i)
        many.push_back(titledEventSection(1, static_cast<uint16_t>(10 + i), "Packet"));
    Bytes big = rawSection(0x4E, Bytes(600, 0x20)); // spans four packets
    Bytes ts = muxSections(many);
    Bytes bigPackets = muxSections({big});
    append(ts, Bytes(bigPackets.begin(), bigPackets.begin() + 2 * 188));
    const std::vector<HeldCase> cases = {
        {"section stream", sections, 10},
        {"recording", ts, 2 * 184 - 1},
    };
    std::string dir = makeTempDir();
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/in.bin", c.stream);
        std::string command = "cd " + dir + " && { (cat in.bin; sleep 2) | " + NIGHTJAR_BINARY +
                              " -s -d -t 30 -i - 2>err.txt > out.xml & sleep 0.5; kill -TERM $!; "
                              "wait $!; echo $?; }";
        EXPECT_EQ(shellOutput(command), "0\n");
        std::string err = readFile(dir + "/err.txt");
        EXPECT_NE(err.find("Stopped with " + std::to_string(c.heldBytes) +
                           " bytes of a section unread\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("Input ended inside a section"), std::string::npos) << err;
        std::string out = readFile(dir + "/out.xml");
        EXPECT_EQ(out.substr(out.size() < 6 ? 0 : out.size() - 6), documentTail);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
