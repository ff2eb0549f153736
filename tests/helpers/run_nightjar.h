// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the built nightjar in a temporary working directory and captures what it
// writes, for end-to-end tests.
#pragma once

#include "helpers/fixtures.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or -1 when a signal ended the process
    int signal = 0;  // the signal that ended it, if any
};

struct RunOptions {
    std::vector<std::string> args;
    Bytes input;                              // written to standard input
    bool inputIsFile = false;                 // give standard input as a regular file
    std::map<std::string, std::string> files; // created in the working directory first
    std::map<std::string, std::string> env;   // added to the environment (TZ=UTC by default)
    std::string workDir;                      // empty: a fresh temporary directory
    std::string program; // the path run (and its argv[0]); empty: the built nightjar
};

// Standard error as two runs of the same input compare it: its status lines
// but the last (a run that takes over a second on a loaded machine writes one
// more of them into a file or a pipe), and the date window's "now" in its hint
// as NOW (the second may move on between the runs).
std::string withLastStatusLineOnly(const std::string& err);

RunResult runNightjar(const RunOptions& options);

// The descriptors that become the child's standard input, output and error.
struct ChildStreams {
    int in;
    int out;
    int err;
};
// Starts the built nightjar (or program, a link to it) in dir with the given
// streams, TZ=UTC and env added to the environment; the caller waits for the
// returned process.
pid_t startNightjar(const ChildStreams& streams, const std::string& dir,
                    const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {},
                    const std::string& program = "");
// Shorthand: the stream on standard input (a regular file) and the arguments.
RunResult runOnStream(const Bytes& stream, std::vector<std::string> args = {"-i", "-"});

// A shell command's standard output (and standard error where the command joins
// them) and its exit status, -1 when it did not exit.
struct ShellResult {
    std::string out;
    int status = -1;
};
ShellResult runShell(const std::string& command);

// Whether the process has a handler of its own for the signal (its SigCgt in
// /proc): a test signals a run only once the run is ready for it.
bool handlerInstalled(pid_t pid, int signal);

// A fresh, empty temporary directory.
std::string makeTempDir();
void writeFile(const std::string& path, const Bytes& bytes);
std::string readFile(const std::string& path);

// The document lines the driver writes around the channels and programmes.
extern const char* const documentHead;
extern const char* const documentTail;

// Each channel's programme elements, whole and in the order written, by the
// channel's identifier: what two documents share when only the order of
// their channels differs.
std::map<std::string, std::string> programmesByChannel(const std::string& document);
// The channels' identifiers in the order of their elements, and in the order
// of their programmes (a channel's programmes that follow one another count
// once, so a channel whose programmes are not together comes twice).
std::vector<std::string> channelElementOrder(const std::string& document);
std::vector<std::string> programmeChannelOrder(const std::string& document);
