// SPDX-License-Identifier: GPL-2.0-or-later
// The end-to-end runner: forks the built nightjar with chosen arguments, input,
// files and environment, and collects standard output, standard error and the
// exit status.
#include "helpers/run_nightjar.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program in a child process and prepares what it printed for comparison. runNightjar()
// writes the files, makes the pipes, starts the child through startNightjar(), lets pump() move
// all the streams at once, and then collects the exit status. It closes its own copies of the
// child's pipe ends before pumping, since pump() normally ends at end of file on both outputs.
// Other functions cut captured text into comparable pieces or ask /proc about a running process.
const char* const documentHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                                 "<tv generator-info-name=\"nightjar\">\n";
const char* const documentTail = "</tv>\n";

// Only standard output is captured. A status of -1 after a run means the shell did not exit by
// itself, as when a signal ended it.
ShellResult runShell(const std::string& command) {
    ShellResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        result.out.append(chunk, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string makeTempDir() {
    char pattern[] = "/tmp/nightjar-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
}

namespace {

// Reads both pipes to their end while feeding standard input.
void pump(int inFd, const Bytes& input, int outFd, int errFd, RunResult& result) {
    size_t written = 0;
    // A write never blocks: the child may be waiting for its output to be read.
    if (inFd >= 0) fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
    if (inFd >= 0 && input.empty()) {
        close(inFd);
        inFd = -1;
    }
    char chunk[65536];
    while (outFd >= 0 || errFd >= 0) {
        // poll skips negative descriptors and leaves their revents at 0, so a stream that has
        // ended keeps its slot as -1.
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        int* pipes[2] = {&outFd, &errFd};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            // A writer that closes with nothing left unread may raise only POLLHUP, and it takes
            // the read returning 0 to notice the end.
            if (*pipes[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(*pipes[i], chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
            } else {
                close(*pipes[i]);
                *pipes[i] = -1;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            bool retry = n < 0 && (errno == EAGAIN || errno == EINTR);
            // A child that stops reading makes the write fail with EPIPE, which ends the feeding
            // but not the run. This relies on runNightjar() having set SIGPIPE to be ignored.
            if ((n <= 0 && !retry) || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
}

} // namespace

pid_t startNightjar(const ChildStreams& streams, const std::string& dir,
                    const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& program) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(streams.in, 0);
    dup2(streams.out, 1);
    dup2(streams.err, 2);
    // The child must lose its inherited copy of the input pipe's write end, or it would hold its
    // own standard input open and never read end of file.
    for (int fd = 3; fd < 256; ++fd)
        close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    // Set before the caller's variables, so that a TZ in env wins.
    setenv("TZ", "UTC", 1);
    for (const auto& [name, value] : env)
        setenv(name.c_str(), value.c_str(), 1);
    const char* path = program.empty() ? NIGHTJAR_BINARY : program.c_str();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // An ignored signal stays ignored across exec, so without this the program would inherit the
    // SIG_IGN that runNightjar() sets.
    signal(SIGPIPE, SIG_DFL);
    execv(path, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the unwritten stdio buffers
    // copied from the parent, which would otherwise take effect a second time.
    _exit(127);
}

RunResult runNightjar(const RunOptions& options) {
    std::string dir = options.workDir.empty() ? makeTempDir() : options.workDir;
    for (const auto& [name, content] : options.files)
        writeFile(dir + "/" + name, bytesOf(content));
    std::string inputPath = dir + "/.stdin";
    if (options.inputIsFile) writeFile(inputPath, options.input);

    int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2];
    if (!options.inputIsFile && pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);
    int in = options.inputIsFile ? open(inputPath.c_str(), O_RDONLY) : inPipe[0];
    pid_t pid = startNightjar({in, outPipe[1], errPipe[1]}, dir, options.args, options.env,
                              options.program);
    if (options.inputIsFile && in >= 0) close(in);
    if (inPipe[0] >= 0) close(inPipe[0]);
    // While the parent holds these write ends, the reads in pump() cannot reach end of file and
    // the run would hang.
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    pump(options.inputIsFile ? -1 : inPipe[1], options.input, outPipe[0], errPipe[0], result);
    int status = 0;
    // Waiting comes after pumping, because a child blocked on a full output pipe would never exit.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // A directory the caller named is left in place, so its files can still be read after the run.
    if (options.workDir.empty()) std::filesystem::remove_all(dir);
    return result;
}

RunResult runOnStream(const Bytes& stream, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.input = stream;
    options.inputIsFile = true;
    return runNightjar(options);
}

std::map<std::string, std::string> programmesByChannel(const std::string& document) {
    std::map<std::string, std::string> programmes;
    const std::string open = "<programme channel=\"", close = "</programme>\n";
    for (size_t at = document.find(open); at != std::string::npos;) {
        size_t end = document.find(close, at);
        if (end == std::string::npos) break;
        size_t quote = document.find('"', at + open.size());
        // Appending joins a channel's programmes in document order, even when those of other
        // channels come between them.
        programmes[document.substr(at + open.size(), quote - at - open.size())] +=
            document.substr(at, end + close.size() - at);
        at = document.find(open, end);
    }
    return programmes;
}

namespace {

// The values of the attribute that opens each element of the given prefix, in
// order, a value that repeats the one before left out.
std::vector<std::string> valueRuns(const std::string& document, const std::string& open) {
    std::vector<std::string> values;
    for (size_t at = document.find(open); at != std::string::npos;
         at = document.find(open, at + 1)) {
        size_t quote = document.find('"', at + open.size());
        if (quote == std::string::npos) break;
        std::string value = document.substr(at + open.size(), quote - at - open.size());
        // Only neighbours are compared: a, a, b, a gives a, b, a, so a channel that comes back
        // after another shows up again.
        if (values.empty() || values.back() != value) values.push_back(value);
    }
    return values;
}

} // namespace

std::vector<std::string> channelElementOrder(const std::string& document) {
    return valueRuns(document, "<channel id=\"");
}

std::vector<std::string> programmeChannelOrder(const std::string& document) {
    return valueRuns(document, "<programme channel=\"");
}

// Finds the last status line first, then drops the others: of "Status: 1", "warning" and "Status:
// 2", the last two remain. The time after "ahead of" becomes NOW, so runs at different times
// compare equal.
std::string withLastStatusLineOnly(const std::string& err) {
    std::vector<std::string> lines;
    size_t last = std::string::npos;
    for (size_t at = 0; at < err.size();) {
        size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        lines.push_back(err.substr(at, end - at));
        if (lines.back().rfind("Status: ", 0) == 0) last = lines.size() - 1;
        at = end;
    }
    std::string kept;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i == last || lines[i].rfind("Status: ", 0) != 0) kept += lines[i];
    static const std::regex now("ahead of [0-9]{14} [-+][0-9]{4}");
    return std::regex_replace(kept, now, "ahead of NOW");
}

// Whether the process has a handler of its own for the signal.
bool handlerInstalled(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 7, "SigCgt:") != 0) continue;
        unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        // Bit n - 1 of the hexadecimal mask stands for signal n: SIGTERM, 15, is bit 14, or
        // 0x4000.
        return (caught >> (signal - 1) & 1) != 0;
    }
    // Also the answer for a process that is gone, as its status file cannot be opened.
    return false;
}
