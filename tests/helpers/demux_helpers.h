// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the built nightjar with the demux stand-in preloaded: a fake DVB demux (or a
// live standard-input pipe) that delivers the sections a test feeds, with delays.
#pragma once

#include "helpers/run_nightjar.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

// The path that the stand-in turns into a demux unless a test names another.
extern const char* const standInDemuxPath;

// The feed is one timeline for every demux: a record comes its delay after the
// record before it, whatever the PIDs of the two, and the first delay counts from
// the first filter started. At its time a record goes to each demux whose started
// filter has its PID and passes it; a record for a PID that no started filter has
// is dropped, as a demux delivers nothing from before its filter starts.
struct FeedRecord {
    int delayMs = 0;     // after the previous record (the first: after the first filter)
    Bytes bytes;         // one read's worth: a whole section on a demux
    uint16_t pid = 0x12; // the PID it comes on (the standard-input pipe takes every PID)
};

struct StandInOptions {
    std::vector<std::string> args;
    std::string demuxPath = standInDemuxPath; // the path that opens as the demux
    std::vector<FeedRecord> feed;             // empty: the source never delivers anything
    Bytes rawFeed; // when not empty: the feed file's bytes as they are, in place of feed
    bool feedStandardInput = false; // the feed goes to a standard-input pipe that stays open
    int signal = 0;                 // sent to nightjar signalAtMs after the feed starts
    int signalAtMs = 0;
    Bytes standardInputFile; // when not empty: standard input is this regular file
    std::map<std::string, std::string> files;
    // A run still going then is killed (and its test fails): a guard against a
    // run that never ends, far above any run's own length on a loaded machine.
    int watchdogMs = 30000;
    std::string readOnlyPath; // when not empty: this path refuses to open for writing
    // When above 0: a record for a PID that no started filter has waits up to
    // this long for one (and the records after it with it) before it is dropped.
    int awaitFilterMs = 0;
};

struct StandInResult {
    RunResult run;
    std::vector<std::string> trace; // the stand-in's lines: open, filter, ppoll, alarm, ...
};

StandInResult runWithStandIn(const StandInOptions& options);

// The milliseconds of the monotonic clock since start.
long long millisecondsSince(const timespec& start);
// A run through the stand-in, with how long it took.
struct TimedRun {
    StandInResult result;
    long long elapsedMs = 0;
};
// How a program runs under the stand-in: its environment and files, in dir (the
// feed file and the trace file are written there).
RunOptions standInRunOptions(const StandInOptions& options, const std::string& dir);
// The stand-in's trace lines written in dir.
std::vector<std::string> standInTrace(const std::string& dir);

// Which records of a feed file carry a PID field: by default only those off PID
// 0x12 (a record without one belongs to PID 0x12, as in feeds from before PIDs).
enum class FeedPidField { offEitOnly, always };
// The feed file: per record a 4-byte big-endian delay, a 4-byte big-endian length
// word whose top bit says a 2-byte big-endian PID follows, then the bytes.
Bytes feedFile(const std::vector<FeedRecord>& feed,
               FeedPidField pidField = FeedPidField::offEitOnly);

// The trace lines that begin with the prefix.
std::vector<std::string> traceLines(const StandInResult& result, const std::string& prefix);
// The trace lines of the filters set on this PID, in the order they were set.
std::vector<std::string> filterLines(const StandInResult& result, uint16_t pid);
// The trace line of a filter on pid whose byte 0 of filter and mask are these and
// every other byte zero, with timeout 0 (flags 0x4: DMX_IMMEDIATE_START).
std::string filterLine(uint16_t pid, uint8_t filter0, uint8_t mask0, unsigned flags = 0x4);
// The trace lines of the records dropped because no started filter had their PID:
// "record N pid=0xPPPP dropped: no filter", N counting the feed's records from 1.
std::vector<std::string> droppedRecordLines(const StandInResult& result);
