// Runs the built nightjar with the demux stand-in preloaded: a fake DVB demux (or a
// live standard-input pipe) that delivers the sections a test feeds, with delays.
#pragma once

#include "helpers/run_nightjar.h"

#include <map>
#include <string>
#include <vector>

// The path that the stand-in turns into a demux unless a test names another.
extern const char* const standInDemuxPath;

struct FeedRecord {
    int delayMs = 0; // after the previous record (the first: after the filter is set)
    Bytes bytes;     // one read's worth: a whole section on a demux
};

struct StandInOptions {
    std::vector<std::string> args;
    std::string demuxPath = standInDemuxPath; // the path that opens as the demux
    std::vector<FeedRecord> feed;             // empty: the source never delivers anything
    bool feedStandardInput = false; // the feed goes to a standard-input pipe that stays open
    int signal = 0;                 // sent to nightjar signalAtMs after the feed starts
    int signalAtMs = 0;
    Bytes standardInputFile; // when not empty: standard input is this regular file
    std::map<std::string, std::string> files;
    int watchdogMs = 10000;   // a run still going then is killed (and its test fails)
    std::string readOnlyPath; // when not empty: this path refuses to open for writing
};

struct StandInResult {
    RunResult run;
    std::vector<std::string> trace; // the stand-in's lines: open, filter, ppoll, alarm, ...
};

StandInResult runWithStandIn(const StandInOptions& options);

// The trace lines that begin with the prefix.
std::vector<std::string> traceLines(const StandInResult& result, const std::string& prefix);
