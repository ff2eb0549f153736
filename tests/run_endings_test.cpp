// SPDX-License-Identifier: GPL-2.0-or-later
// How runs end whatever becomes of their streams: standard error that nobody
// reads costs no guide, the temporary files of runs that died are removed by
// the next run on the same -f, -f names regular files only, a named pipe that
// no one writes is ended by a stop, and a document that cannot be written ends
// the run with status 1.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string capture = NIGHTJAR_SOURCE_DIR "/tests/data/captures/fr-dttv-2019.eit";
const std::string oldGuide = "yesterday's guide";

// How a process ended, or that it did not within the time given.
struct Ending {
    bool inTime = false;
    int status = -1; // the exit status, -1 after a signal
    int signal = 0;
};

// Waits up to limitMs for the child; one still running then is killed.
Ending waitFor(pid_t child, int limitMs) {
    Ending ending;
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited <= limitMs && ended == 0; waited += 10) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(10 * 1000);
    }
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return ending;
    }
    ending.inTime = true;
    if (WIFEXITED(status)) ending.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ending.signal = WTERMSIG(status);
    return ending;
}

// The names in dir that start with prefix.
std::vector<std::string> namesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

int openFile(const std::string& path, int flags) {
    return open(path.c_str(), flags | O_CLOEXEC, 0600);
}

// The guide of the French capture as a run whose standard error is read writes it.
std::string referenceGuide(const std::string& dir) {
    int in = openFile("/dev/null", O_RDONLY);
    int err = openFile(dir + "/err.txt", O_WRONLY | O_CREAT | O_TRUNC);
    pid_t child = startNightjar({in, err, err}, dir, {"-d", "-f", "reference.xml", "-i", capture});
    close(in);
    close(err);
    EXPECT_EQ(waitFor(child, 60000).status, 0) << readFile(dir + "/err.txt");
    std::string guide = readFile(dir + "/reference.xml");
    std::filesystem::remove(dir + "/reference.xml");
    std::filesystem::remove(dir + "/err.txt");
    return guide;
}

struct ClosedErrorCase {
    const char* name;
    std::vector<std::string> options; // before -f and -i
    size_t bytesRead;                 // taken from standard error before it is closed
};

// Standard error is a pipe whose reader is gone (at once, or after the first
// byte, as `2>&1 | head -c 1` does): the run writes the whole guide in place of
// the old one, leaves no temporary file and ends with status 0.
TEST(ClosedStandardError, TheGuideIsStillWritten) {
    std::string dir = makeTempDir();
    std::string expected = referenceGuide(dir);
    ASSERT_NE(expected.find("<programme "), std::string::npos);
    ASSERT_NE(expected.find("</tv>\n"), std::string::npos);
    const std::vector<ClosedErrorCase> cases = {
        {"closed at once", {"-d"}, 0},
        {"closed at once, silent", {"-d", "-s"}, 0},
        {"closed after its first byte", {"-d"}, 1},
    };
    for (const ClosedErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/guide.xml", bytesOf(oldGuide));
        int err[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        if (c.bytesRead == 0) close(err[0]);
        int in = openFile("/dev/null", O_RDONLY);
        int out = openFile("/dev/null", O_WRONLY);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", "guide.xml", "-i", capture});
        pid_t child = startNightjar({in, out, err[1]}, dir, args);
        close(in);
        close(out);
        close(err[1]);
        if (c.bytesRead > 0) {
            char byte = 0;
            EXPECT_EQ(read(err[0], &byte, 1), 1);
            close(err[0]);
        }
        Ending ending = waitFor(child, 60000);
        EXPECT_TRUE(ending.inTime);
        EXPECT_EQ(ending.signal, 0);
        EXPECT_EQ(ending.status, 0);
        EXPECT_EQ(readFile(dir + "/guide.xml"), expected);
        EXPECT_EQ(namesStartingWith(dir, ".guide.xml."), std::vector<std::string>{});
    }
    std::filesystem::remove_all(dir);
}

enum class Kind : uint8_t { File, Link, Directory };

struct LeftCase {
    const char* name; // in the directory of the -f file
    Kind kind;
    time_t age;  // seconds since its last change
    bool locked; // a live run holds it
    bool removed;
};

constexpr time_t hour = 3600;
constexpr time_t day = 24 * hour;

// Makes the entry of the case in dir, aged; the descriptor that holds its lock,
// or -1.
int makeEntry(const std::string& dir, const LeftCase& c) {
    std::string path = dir + "/" + c.name;
    if (c.kind == Kind::Directory) {
        std::filesystem::create_directory(path);
    } else if (c.kind == Kind::Link) {
        writeFile(dir + "/linked.txt", bytesOf("a file a link names"));
        EXPECT_EQ(symlink("linked.txt", path.c_str()), 0);
    } else {
        writeFile(path, bytesOf("a part of a guide"));
    }
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - c.age;
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    if (!c.locked) return -1;
    int fd = openFile(path, O_RDONLY);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
}

// A run on -f removes the temporary files that runs on the same file left when
// they died: those of its name pattern that no live run holds, and that are
// older than the moment between a run making its file and taking its lock.
// Everything else in the directory stays.
TEST(StaleTemporaryFiles, AreRemovedByTheNextRunOnTheSameFile) {
    const std::vector<LeftCase> cases = {
        {".guide.xml.AbC123", Kind::File, 2 * day, false, true},
        {".guide.xml.zz9Q0w", Kind::File, 2 * hour, false, true},
        {".guide.xml.Lock01", Kind::File, 2 * day, true, false},
        {".guide.xml.Fresh1", Kind::File, 0, false, false},
        {".guide.xml.Short", Kind::File, 2 * day, false, false},
        {".guide.xml.TooLong", Kind::File, 2 * day, false, false},
        {".guide.xml.ab-123", Kind::File, 2 * day, false, false},
        {".other.xml.AbC123", Kind::File, 2 * day, false, false},
        {"guide.xml.AbC123", Kind::File, 2 * day, false, false},
        {".guide.xml.Link01", Kind::Link, 2 * day, false, false},
        {".guide.xml.Dir001", Kind::Directory, 2 * day, false, false},
    };
    // In the working directory, and in another one that -f names.
    for (const std::string& where : {std::string("."), std::string("out")}) {
        SCOPED_TRACE(where);
        std::string top = makeTempDir();
        std::string dir = top + "/" + where;
        std::filesystem::create_directories(dir);
        std::vector<int> locks;
        for (const LeftCase& c : cases)
            locks.push_back(makeEntry(dir, c));
        RunOptions options;
        options.workDir = top;
        options.inputIsFile = true;
        options.input = titledEventSection(1, 1, "News");
        options.args = {"-s", "-d", "-i", "-", "-f", where + "/guide.xml"};
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(readFile(dir + "/guide.xml").find("News</title>"), std::string::npos);
        for (const LeftCase& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(std::filesystem::symlink_status(dir + "/" + c.name).type() ==
                          std::filesystem::file_type::not_found,
                      c.removed);
        }
        EXPECT_TRUE(std::filesystem::exists(dir + "/linked.txt"));
        for (int fd : locks)
            if (fd >= 0) close(fd);
        std::filesystem::remove_all(top);
    }
}

// A run killed outright (SIGKILL) leaves its temporary file; while the run
// lives, its lock keeps the file from a second run, and once it is dead (and
// the file a minute old) the next run removes it.
TEST(StaleTemporaryFiles, OneOfARunKilledOutrightIsRemovedOnceItIsDead) {
    std::string dir = makeTempDir();
    writeFile(dir + "/guide.xml", bytesOf(oldGuide));
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    int out = openFile("/dev/null", O_WRONLY);
    pid_t first =
        startNightjar({input[0], out, out}, dir, {"-t", "60", "-i", "-", "-f", "guide.xml"});
    close(input[0]);
    close(out);
    std::vector<std::string> left;
    for (int waited = 0; waited < 500 && left.empty(); waited += 10) {
        usleep(10 * 1000);
        left = namesStartingWith(dir, ".guide.xml.");
    }
    ASSERT_EQ(left.size(), 1u);
    std::string path = dir + "/" + left[0];
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - 2 * day;
    // Old, but its run is alive: kept.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    RunOptions options;
    options.workDir = dir;
    options.inputIsFile = true;
    options.input = titledEventSection(1, 1, "News");
    options.args = {"-s", "-d", "-i", "-", "-f", "other/../guide.xml"}; // the same file
    std::filesystem::create_directory(dir + "/other");
    EXPECT_EQ(runNightjar(options).status, 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    kill(first, SIGKILL);
    EXPECT_EQ(waitFor(first, 5000).signal, SIGKILL);
    close(input[1]);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Dead: removed by the next run, which puts its guide in place.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    RunResult next = runNightjar(options);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(namesStartingWith(dir, ".guide.xml."), std::vector<std::string>{});
    EXPECT_NE(readFile(dir + "/guide.xml").find("News</title>"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// Runs on one -f at the same time each hold their own temporary file: none
// takes another's for a stale one, each puts a whole guide in place, and none
// is left behind.
TEST(StaleTemporaryFiles, ConcurrentRunsOnOneFileKeepEachOthers) {
    std::string dir = makeTempDir();
    std::string expected = referenceGuide(dir);
    std::vector<pid_t> runs;
    for (int i = 0; i < 8; ++i) {
        int in = openFile("/dev/null", O_RDONLY);
        int out = openFile("/dev/null", O_WRONLY);
        runs.push_back(
            startNightjar({in, out, out}, dir, {"-d", "-f", "guide.xml", "-i", capture}));
        close(in);
        close(out);
    }
    for (pid_t run : runs)
        EXPECT_EQ(waitFor(run, 60000).status, 0);
    EXPECT_EQ(readFile(dir + "/guide.xml"), expected);
    EXPECT_EQ(namesStartingWith(dir, ".guide.xml."), std::vector<std::string>{});
    std::filesystem::remove_all(dir);
}

struct TargetCase {
    const char* name;
    std::string path;
    bool fifo;                                              // a FIFO at path, made first
    std::vector<std::pair<std::string, std::string>> links; // name, link text
};

// -f replaces its target by a rename, so a target that is no regular file (a
// FIFO, a device, a directory; through a link too) is refused before the run:
// the input is never opened, nothing is written, and nothing is left.
TEST(OutputTargets, NoRegularFileIsRefusedBeforeTheRun) {
    const std::vector<TargetCase> cases = {
        {"FIFO", "ff", true, {}},
        {"link to a FIFO", "link.xml", true, {{"link.xml", "ff"}}},
        {"/dev/null", "/dev/null", false, {}},
        {"/dev/full", "/dev/full", false, {}},
        {"directory", "sub", false, {}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        std::filesystem::create_directory(dir + "/sub");
        if (c.fifo) {
            ASSERT_EQ(mkfifo((dir + "/ff").c_str(), 0600), 0);
        }
        for (const auto& [name, text] : c.links)
            ASSERT_EQ(symlink(text.c_str(), (dir + "/" + name).c_str()), 0);
        int in = openFile("/dev/null", O_RDONLY);
        int out = openFile(dir + "/out.txt", O_WRONLY | O_CREAT);
        int err = openFile(dir + "/err.txt", O_WRONLY | O_CREAT);
        pid_t child = startNightjar({in, out, err}, dir, {"-d", "-i", "missing.eit", "-f", c.path});
        close(in);
        close(out);
        close(err);
        Ending ending = waitFor(child, 1000);
        EXPECT_TRUE(ending.inTime);
        EXPECT_EQ(ending.status, 1);
        EXPECT_EQ(readFile(dir + "/err.txt"), "nightjar: -f " + c.path + ": not a regular file\n");
        EXPECT_EQ(readFile(dir + "/out.txt"), "");
        if (c.fifo) {
            struct stat status {};
            EXPECT_EQ(stat((dir + "/ff").c_str(), &status), 0);
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
        }
        EXPECT_EQ(namesStartingWith(dir, "."), std::vector<std::string>{});
        EXPECT_EQ(namesStartingWith(dir + "/sub", "."), std::vector<std::string>{});
        std::filesystem::remove_all(dir);
    }
}

struct PipeStopCase {
    const char* name;
    std::vector<std::string> args; // with -i fifo
    int signal;
};

// -i naming a FIFO that no one writes waits for a writer; a stop signal ends
// that wait at once. The input was never opened: the run ends as one that
// cannot start, with status 1, no document, and the old -f file as it was.
TEST(PipeInputs, AStopEndsTheWaitForAWriter) {
    const std::vector<PipeStopCase> cases = {
        {"SIGTERM", {"-d", "-i", "fifo"}, SIGTERM},
        {"SIGINT", {"-d", "-i", "fifo"}, SIGINT},
        {"SIGHUP", {"-d", "-i", "fifo"}, SIGHUP},
        {"SIGTERM with -f", {"-d", "-i", "fifo", "-f", "guide.xml"}, SIGTERM},
        {"SIGTERM, silent", {"-s", "-i", "fifo"}, SIGTERM},
    };
    for (const PipeStopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
        writeFile(dir + "/guide.xml", bytesOf(oldGuide));
        int in = openFile("/dev/null", O_RDONLY);
        int out = openFile(dir + "/out.txt", O_WRONLY | O_CREAT);
        int err = openFile(dir + "/err.txt", O_WRONLY | O_CREAT);
        pid_t child = startNightjar({in, out, err}, dir, c.args);
        close(in);
        close(out);
        close(err);
        usleep(300 * 1000); // into the wait
        EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "the run did not wait for a writer";
        kill(child, c.signal);
        Ending ending = waitFor(child, 1000);
        EXPECT_TRUE(ending.inTime) << "the run did not end within a second of the stop";
        EXPECT_EQ(ending.signal, 0);
        EXPECT_EQ(ending.status, 1);
        std::string errText = readFile(dir + "/err.txt");
        // A named pipe is no device: its one line, without a word of a multiplex.
        EXPECT_EQ(errText, "nightjar: cannot open fifo: " + std::string(strerror(EINTR)) + "\n");
        EXPECT_EQ(readFile(dir + "/out.txt"), "");
        EXPECT_EQ(readFile(dir + "/guide.xml"), oldGuide);
        EXPECT_EQ(namesStartingWith(dir, "."), std::vector<std::string>{});
        std::filesystem::remove_all(dir);
    }
}

struct WriterCase {
    const char* name;
    std::string command; // run in dir, with $N for nightjar; writes out.xml
    int programmes;
};

// A FIFO is still read whichever comes first, the run or its writer, and one
// whose writer goes without writing ends the run at once: with no EIT section,
// it has no guide (status 1, nothing written).
TEST(PipeInputs, AWriterBeforeOrAfterTheRun) {
    std::string dir = makeTempDir();
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    Bytes stream;
    // Five sections of one sub-table: a live pipe's schedule is complete only
    // with the last of them.
    for (uint16_t i = 0; i < 5; ++i) {
        SectionFixture header;
        header.tableId = 0x50;
        header.serviceId = 1;
        header.sectionNumber = static_cast<uint8_t>(i);
        header.lastSectionNumber = 4;
        header.segmentLastSectionNumber = 4;
        header.lastTableId = 0x50;
        append(stream, titledEventSection(header, static_cast<uint16_t>(i + 1), "Programme"));
    }
    writeFile(dir + "/in.eit", stream);
    const std::string nightjar = std::string("timeout 10 ") + NIGHTJAR_BINARY + " -s -d -i fifo";
    const std::vector<WriterCase> cases = {
        {"writer first", "(cat in.eit > fifo &); sleep 0.2; " + nightjar + " > out.xml", 5},
        {"run first", "(sleep 0.3; cat in.eit > fifo) & " + nightjar + " > out.xml; wait", 5},
        {"a writer that writes nothing", "(: > fifo &); sleep 0.2; " + nightjar + " > out.xml", 0},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShellResult run = runShell("cd " + dir + " && { " + c.command + "; } 2>/dev/null; echo $?");
        std::string out = readFile(dir + "/out.xml");
        if (c.programmes == 0) {
            EXPECT_EQ(run.out, "1\n");
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_EQ(run.out, "0\n");
        int programmes = 0;
        for (size_t at = out.find("<programme "); at != std::string::npos;
             at = out.find("<programme ", at + 1))
            ++programmes;
        EXPECT_EQ(programmes, c.programmes);
        EXPECT_EQ(out.substr(out.size() < 6 ? 0 : out.size() - 6), documentTail);
    }
    std::filesystem::remove_all(dir);
}

// Standard output is a pipe whose reader is gone: the document cannot be
// written, and the run ends with status 1 and the write's error instead of
// being killed by SIGPIPE.
TEST(ClosedStandardOutput, EndsTheRunWithStatusOne) {
    std::string dir = makeTempDir();
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    close(out[0]);
    int in = openFile("/dev/null", O_RDONLY);
    int err = openFile(dir + "/err.txt", O_WRONLY | O_CREAT | O_TRUNC);
    pid_t child = startNightjar({in, out[1], err}, dir, {"-d", "-i", capture});
    close(in);
    close(out[1]);
    close(err);
    Ending ending = waitFor(child, 60000);
    EXPECT_TRUE(ending.inTime);
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, 1);
    std::string errText = readFile(dir + "/err.txt");
    EXPECT_NE(errText.find("nightjar: error writing the document: " + std::string(strerror(EPIPE)) +
                           "\n"),
              std::string::npos)
        << errText;
    std::filesystem::remove_all(dir);
}

} // namespace
