// SPDX-License-Identifier: GPL-2.0-or-later
// The working-directory files end to end: "channels.conf" and "chanidents" that
// are no regular files (a FIFO without a writer, a link to /dev/zero, a
// directory, a socket), and stop signals that arrive while either is read.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// When a test's signal goes to the run.
enum class SendAt : uint8_t {
    Never,
    HandlersInstalled, // once /proc shows the run's handler for the signal
    ChannelOutput,     // once the first channel element has reached the pipe
    InputOpen,         // once the run holds its input, stream.eit, open
};

struct StopPlan {
    int signal = 0;
    SendAt at = SendAt::Never;
};

struct WatchedRun {
    std::string out;
    std::string err;
    int status = -1;
    int signal = 0;
    bool killedByWatchdog = false;
    bool signalSent = false;
};

// A run that has not ended by then is killed, and its test fails instead of
// hanging the suite. Far beyond what any of these runs needs.
constexpr auto watchdogLimit = std::chrono::seconds(30);

// Whether the process has a descriptor open on a file of that name.
bool holdsFileOpen(pid_t pid, const std::string& name) {
    std::error_code error;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    for (; !error && fds != std::filesystem::directory_iterator(); fds.increment(error)) {
        std::filesystem::path target = std::filesystem::read_symlink(fds->path(), error);
        if (!error && target.filename() == name) return true;
    }
    return false;
}

bool timeToSend(const StopPlan& plan, pid_t pid, const WatchedRun& run) {
    switch (plan.at) {
    case SendAt::Never:
        return false;
    case SendAt::HandlersInstalled:
        return handlerInstalled(pid, plan.signal);
    case SendAt::ChannelOutput:
        return run.out.find("<channel ") != std::string::npos;
    case SendAt::InputOpen:
        return holdsFileOpen(pid, "stream.eit");
    }
    return false;
}

// Reads both pipes to their end, sends the plan's signal when its moment has
// come, and kills the run at the watchdog's limit.
void watch(pid_t pid, int outFd, int errFd, const StopPlan& plan, WatchedRun& run) {
    auto start = std::chrono::steady_clock::now();
    int fds[2] = {outFd, errFd};
    std::string* sinks[2] = {&run.out, &run.err};
    char chunk[65536];
    while (fds[0] >= 0 || fds[1] >= 0) {
        if (!run.signalSent && !run.killedByWatchdog && timeToSend(plan, pid, run)) {
            kill(pid, plan.signal);
            run.signalSent = true;
        }
        if (!run.killedByWatchdog && std::chrono::steady_clock::now() - start > watchdogLimit) {
            kill(pid, SIGKILL);
            run.killedByWatchdog = true;
        }
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(polled, 2, 10) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i], chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
    }
}

// Runs nightjar in dir, with standard input empty, under the watchdog.
WatchedRun runWatched(const std::string& dir, const std::vector<std::string>& args,
                      const StopPlan& plan = {}) {
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return {};
    int in = open("/dev/null", O_RDONLY);
    pid_t pid = startNightjar({in, outPipe[1], errPipe[1]}, dir, args);
    close(in);
    close(outPipe[1]);
    close(errPipe[1]);
    WatchedRun run;
    watch(pid, outPipe[0], errPipe[0], plan, run);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

// A directory that the test removes when it ends.
struct WorkDir {
    std::string path = makeTempDir();
    WorkDir() = default;
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    ~WorkDir() { std::filesystem::remove_all(path); }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

// The kinds of file that are passed over, made at path.
enum class Kind : uint8_t { FifoWithoutWriter, LinkToDevZero, Directory, Socket };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::FifoWithoutWriter:
        return "a FIFO without a writer";
    case Kind::LinkToDevZero:
        return "a symbolic link to /dev/zero";
    case Kind::Directory:
        return "a directory";
    case Kind::Socket:
        return "a socket";
    }
    return "";
}

// The socket is bound and left open, so that it accepts connections while the
// run looks at it; the caller closes the descriptor returned.
int makeNode(Kind kind, const std::string& path) {
    switch (kind) {
    case Kind::FifoWithoutWriter:
        return mkfifo(path.c_str(), 0600) == 0 ? -1 : -2;
    case Kind::LinkToDevZero:
        return symlink("/dev/zero", path.c_str()) == 0 ? -1 : -2;
    case Kind::Directory:
        return mkdir(path.c_str(), 0700) == 0 ? -1 : -2;
    case Kind::Socket: {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || path.size() >= sizeof address.sun_path) return -2;
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 1) != 0) {
            close(fd);
            return -2;
        }
        return fd;
    }
    }
    return -2;
}

const std::string noChannels = "No [cst]zap channels.conf to produce channel info\n";
const std::string loadError = "nightjar: cannot load chanidents: No such file or directory; the "
                              "channels keep their SERVICE_ID.dvb.guide identifiers\n";

// One programme of service 4660, and its opening tags as written with and
// without the map.
const Bytes programmeStream = titledEventSection(4660, 1, "News");
const std::string mappedProgramme = "<programme channel=\"mapped-4660\" ";
const std::string defaultProgramme = "<programme channel=\"4660.dvb.guide\" ";
const std::string mappedChannel = "<channel id=\"mapped-4660\">";
const std::string defaultChannel = "<channel id=\"4660.dvb.guide\">";

size_t occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Each file, when it is no regular file, is passed over with its one line, and
// the run goes on as if it were absent, without the absent file's message: the
// other file is still used, the programmes are written, exit status 0.
TEST(WorkingFiles, NonRegularFilesArePassedOver) {
    const Kind kinds[] = {Kind::FifoWithoutWriter, Kind::LinkToDevZero, Kind::Directory,
                          Kind::Socket};
    for (const char* name : {"channels.conf", "chanidents"}) {
        for (Kind kind : kinds) {
            SCOPED_TRACE(std::string(name) + " as " + kindName(kind));
            WorkDir dir;
            writeFile(dir.at("stream.eit"), programmeStream);
            bool confPassedOver = strcmp(name, "channels.conf") == 0;
            // The other file is a regular one.
            if (confPassedOver)
                writeFile(dir.at("chanidents"), bytesOf("4660 mapped-4660\n"));
            else
                writeFile(dir.at("channels.conf"), bytesOf("News 24:1:2:3:4:5:6:7:4660\n"));
            int node = makeNode(kind, dir.at(name));
            ASSERT_NE(node, -2) << strerror(errno);
            WatchedRun run = runWatched(dir.path, {"-c", "-i", "stream.eit"});
            if (node >= 0) close(node);
            EXPECT_FALSE(run.killedByWatchdog);
            EXPECT_EQ(run.signal, 0);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(occurrences(run.err, std::string(name) + " is not a regular file, ignored\n"),
                      1u)
                << run.err;
            EXPECT_EQ(run.err.find(noChannels), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(loadError), std::string::npos) << run.err;
            EXPECT_TRUE(endsWith(run.out, documentTail)) << run.out;
            if (confPassedOver) {
                // The service is named by its service_id.
                EXPECT_NE(run.out.find(mappedChannel + "\n\t<display-name>4660</display-name>"),
                          std::string::npos)
                    << run.out;
                EXPECT_NE(run.out.find(mappedProgramme), std::string::npos) << run.out;
            } else {
                EXPECT_NE(run.out.find(defaultChannel), std::string::npos) << run.out;
                EXPECT_NE(run.out.find(defaultProgramme), std::string::npos) << run.out;
            }
        }
    }
}

// Both at once, and a FIFO that a writer keeps filling: neither is read.
TEST(WorkingFiles, BothPassedOverAndAFifoWithAWriter) {
    WorkDir dir;
    writeFile(dir.at("stream.eit"), programmeStream);
    ASSERT_EQ(mkfifo(dir.at("channels.conf").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.at("chanidents").c_str()), 0);
    // A writer that never ends: opened without blocking as soon as the FIFO has
    // a reader is impossible, so hold a read end here and write through it.
    int reader = open(dir.at("channels.conf").c_str(), O_RDONLY | O_NONBLOCK);
    int writer = open(dir.at("channels.conf").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    std::string lines;
    while (lines.size() < 4096)
        lines += "Endless:1:2:3:4:5:6:7:1\n";
    ASSERT_GT(write(writer, lines.data(), lines.size()), 0);
    WatchedRun run = runWatched(dir.path, {"-c", "-i", "stream.eit"});
    close(writer);
    close(reader);
    EXPECT_FALSE(run.killedByWatchdog);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "chanidents is not a regular file, ignored\n"
                       "channels.conf is not a regular file, ignored\n"
                       "Status: 1 pkts, 1 prgms, 0 updates, 0 invalid, 0 CRC err 99% of the "
                       "schedule\n"
                       "Schedule (actual): 1 service, 1 of 1 sections\n"
                       "Schedule: every section met is in, waiting for the carousel to come "
                       "round\n");
    EXPECT_NE(run.out.find(defaultChannel + "\n\t<display-name>4660</display-name>"),
              std::string::npos);
    EXPECT_NE(run.out.find(defaultProgramme), std::string::npos);
    EXPECT_TRUE(endsWith(run.out, documentTail));
}

namespace {

// A channels.conf of about 100 MB, one channel a line: reading it whole takes
// far longer than a stop should.
std::string bigChannelsConf(size_t& lines) {
    std::string conf;
    conf.reserve(100u << 20);
    char line[96];
    for (lines = 0; conf.size() < (100u << 20); ++lines) {
        int length = snprintf(line, sizeof line, "Channel %zu:11720:h:0:27500:5:6:7:%zu\n", lines,
                              lines % 60000 + 1);
        conf.append(line, static_cast<size_t>(length));
    }
    return conf;
}

} // namespace

// Every programme's channel has its element.
bool everyProgrammeHasItsChannel(const std::string& out) {
    const std::string open = "<programme channel=\"";
    for (size_t at = out.find(open); at != std::string::npos; at = out.find(open, at + 1)) {
        size_t quote = out.find('"', at + open.size());
        std::string id = out.substr(at + open.size(), quote - at - open.size());
        if (out.find("<channel id=\"" + id + "\">") == std::string::npos) return false;
    }
    return true;
}

// Runs with a channels.conf of about 100 MB (lines: its line count), each
// stopped by one of the stop signals at the moment given: each ends with exit
// status 0, nothing on standard error (-s), and every element whole.
std::vector<WatchedRun> stoppedWithBigChannelsConf(SendAt at, size_t& lines) {
    WorkDir dir;
    {
        std::string conf = bigChannelsConf(lines);
        std::ofstream(dir.at("channels.conf"), std::ios::binary).write(conf.data(), conf.size());
    }
    writeFile(dir.at("stream.eit"), programmeStream);
    std::vector<WatchedRun> runs;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WatchedRun run = runWatched(dir.path, {"-s", "-i", "stream.eit"}, {signal, at});
        EXPECT_FALSE(run.killedByWatchdog);
        EXPECT_TRUE(run.signalSent);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(endsWith(run.out, documentTail));
        EXPECT_EQ(occurrences(run.out, "<channel "), occurrences(run.out, "</channel>\n"));
        EXPECT_TRUE(everyProgrammeHasItsChannel(run.out));
        runs.push_back(run);
    }
    return runs;
}

// A stop signal while channels.conf is read ends the reading at once: the
// input is not read, and the document is closed with no element (after a stop
// only the services with programmes get theirs). Should the reading of the
// 100 MB have ended before the signal came, the one section may have been
// read: its programme then comes whole, after its channel's element.
TEST(WorkingFiles, StopSignalWhileChannelsConfIsRead) {
    size_t lines = 0;
    for (const WatchedRun& run : stoppedWithBigChannelsConf(SendAt::InputOpen, lines)) {
        EXPECT_LE(occurrences(run.out, "<channel "), 1u) << run.out.substr(0, 400);
        EXPECT_EQ(occurrences(run.out, "<channel "), occurrences(run.out, "<programme "));
    }
}

// A stop signal while the channel elements are written at the end ends the
// list: the elements written so far stay whole, and the stored guide follows
// whole, its one programme after its channel's element (a service with a
// programme gets its element after a stop too).
TEST(WorkingFiles, StopSignalWhileTheChannelsAreWritten) {
    size_t lines = 0;
    for (const WatchedRun& run : stoppedWithBigChannelsConf(SendAt::ChannelOutput, lines)) {
        EXPECT_NE(run.out.find("</channel>\n" + defaultProgramme), std::string::npos)
            << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
        EXPECT_TRUE(endsWith(run.out, "</programme>\n" + std::string(documentTail)));
        size_t channels = occurrences(run.out, "<channel ");
        EXPECT_GT(channels, 0u);
        // Well before the end of the file.
        EXPECT_LT(channels, lines / 2);
        EXPECT_EQ(occurrences(run.out, "<programme "), 1u);
        EXPECT_GT(run.out.find("<programme "), run.out.rfind("</channel>\n"));
    }
}

// A stop signal while chanidents is read ends the reading at once; the run
// then closes the document without reading its input.
TEST(WorkingFiles, StopSignalWhileChanidentsIsRead) {
    WorkDir dir;
    {
        std::string idents;
        idents.reserve(100u << 20);
        for (size_t pair = 1; idents.size() < (100u << 20); ++pair)
            idents += std::to_string(pair) + " channel-" + std::to_string(pair) + "\n";
        std::ofstream(dir.at("chanidents"), std::ios::binary).write(idents.data(), idents.size());
    }
    writeFile(dir.at("channels.conf"), bytesOf("News 24:1:2:3:4:5:6:7:4660\n"));
    writeFile(dir.at("stream.eit"), programmeStream);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WatchedRun run =
            runWatched(dir.path, {"-c", "-i", "stream.eit"}, {signal, SendAt::HandlersInstalled});
        EXPECT_FALSE(run.killedByWatchdog);
        EXPECT_TRUE(run.signalSent);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(documentHead) + documentTail);
        EXPECT_EQ(run.err, "");
    }
}

// With a large identifier map every service it does not list is a long lookup,
// so each channel element of a channels.conf line is slow: a stop soon after
// the input is open (while channels.conf is read, or its elements written)
// still ends the writing within a few elements, not after the 4167 lines; the
// one service with a programme, if its section was read, gets its element all
// the same.
TEST(WorkingFiles, StopSignalWhileSlowLinesAreWritten) {
    WorkDir dir;
    {
        std::string idents;
        for (int pair = 1000000; pair < 2000000; ++pair)
            idents += std::to_string(pair) + " c" + std::to_string(pair) + "\n";
        std::ofstream(dir.at("chanidents"), std::ios::binary).write(idents.data(), idents.size());
        std::string conf;
        for (int line = 1; conf.size() < (128u << 10); ++line)
            conf +=
                "Channel " + std::to_string(line) + ":1:2:3:4:5:6:7:" + std::to_string(line) + "\n";
        std::ofstream(dir.at("channels.conf"), std::ios::binary).write(conf.data(), conf.size());
    }
    writeFile(dir.at("stream.eit"), programmeStream);
    WatchedRun run =
        runWatched(dir.path, {"-c", "-s", "-i", "stream.eit"}, {SIGTERM, SendAt::InputOpen});
    EXPECT_FALSE(run.killedByWatchdog);
    EXPECT_TRUE(run.signalSent);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(endsWith(run.out, documentTail));
    EXPECT_LT(occurrences(run.out, "<channel "), 500u);
    // Whether the one section was read before the stop depends on its moment;
    // a programme written has its channel's element before it.
    EXPECT_LE(occurrences(run.out, "<programme "), 1u);
    EXPECT_TRUE(everyProgrammeHasItsChannel(run.out));
}
