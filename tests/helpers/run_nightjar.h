// Runs the built nightjar in a temporary working directory and captures what it
// writes, for end-to-end tests.
#pragma once

#include "helpers/fixtures.h"

#include <map>
#include <string>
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
};

RunResult runNightjar(const RunOptions& options);
// Shorthand: the stream on standard input (a regular file) and the arguments.
RunResult runOnStream(const Bytes& stream, std::vector<std::string> args = {"-i", "-"});

// A fresh, empty temporary directory.
std::string makeTempDir();
void writeFile(const std::string& path, const Bytes& bytes);
std::string readFile(const std::string& path);

// The document lines the driver writes around the channels and programmes.
extern const char* const documentHead;
extern const char* const documentTail;
