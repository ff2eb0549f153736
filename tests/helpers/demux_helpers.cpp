// SPDX-License-Identifier: GPL-2.0-or-later
// The end-to-end runner with the demux stand-in: writes the feed file, sets the
// stand-in's environment, runs nightjar and collects the stand-in's trace.
#include "helpers/demux_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

// Turns a test's options into a feed file and environment variables, runs the program in a
// temporary directory, and hands back the trace as lines. The directory must exist before the run
// options are built, because the feed is written into it then. Tests pick trace lines by their
// prefix and can compare them with the exact text that filterLine builds.
const char* const standInDemuxPath = "/nonexistent/nightjar-standin/demux0";

namespace {

void appendBigEndian32(Bytes& to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

// Each record is its delay, its length, perhaps a PID, then its bytes. The top bit of the length
// word tells that two PID bytes follow: 188 bytes for PID 0x100 give 800000bc 0100, while PID 0x12
// gives 000000bc alone unless pidField is always. A record must therefore stay under 2 GiB.
Bytes feedFile(const std::vector<FeedRecord>& feed, FeedPidField pidField) {
    Bytes file;
    for (const FeedRecord& record : feed) {
        bool withPid = pidField == FeedPidField::always || record.pid != 0x12;
        appendBigEndian32(file, static_cast<uint32_t>(record.delayMs));
        appendBigEndian32(file,
                          static_cast<uint32_t>(record.bytes.size()) | (withPid ? 0x80000000u : 0));
        if (withPid) {
            file.push_back(static_cast<uint8_t>(record.pid >> 8));
            file.push_back(static_cast<uint8_t>(record.pid));
        }
        append(file, record.bytes);
    }
    return file;
}

RunOptions standInRunOptions(const StandInOptions& options, const std::string& dir) {
    RunOptions run;
    run.args = options.args;
    run.files = options.files;
    run.workDir = dir;
    run.env["LD_PRELOAD"] = NIGHTJAR_DEMUX_STANDIN;
    // The sanitized program wants its runtime first among the loaded libraries.
    const char* asan = getenv("ASAN_OPTIONS");
    // Options already set are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0", and an unset or empty value adds no colon.
    run.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                              (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0";
    run.env["NIGHTJAR_STANDIN_DEMUX"] = options.demuxPath;
    run.env["NIGHTJAR_STANDIN_LOG"] = dir + "/.standin-trace";
    // A raw feed wins over the records when both are given; with neither, no file is written and
    // the feed variable is not set.
    if (!options.feed.empty() || !options.rawFeed.empty()) {
        writeFile(dir + "/.standin-feed",
                  options.rawFeed.empty() ? feedFile(options.feed) : options.rawFeed);
        run.env["NIGHTJAR_STANDIN_FEED"] = dir + "/.standin-feed";
    }
    run.env["NIGHTJAR_STANDIN_WATCHDOG"] = std::to_string(options.watchdogMs);
    if (options.feedStandardInput) run.env["NIGHTJAR_STANDIN_STDIN"] = "1";
    if (options.awaitFilterMs > 0)
        run.env["NIGHTJAR_STANDIN_AWAIT_FILTER"] = std::to_string(options.awaitFilterMs);
    if (!options.readOnlyPath.empty()) run.env["NIGHTJAR_STANDIN_READ_ONLY"] = options.readOnlyPath;
    // Signal 15 at 200 ms is passed as "15@200".
    if (options.signal != 0)
        run.env["NIGHTJAR_STANDIN_SIGNAL"] =
            std::to_string(options.signal) + "@" + std::to_string(options.signalAtMs);
    if (!options.standardInputFile.empty()) {
        run.input = options.standardInputFile;
        run.inputIsFile = true;
    }
    return run;
}

std::vector<std::string> standInTrace(const std::string& dir) {
    return linesOf(readFile(dir + "/.standin-trace"));
}

StandInResult runWithStandIn(const StandInOptions& options) {
    std::string dir = makeTempDir();
    StandInResult result;
    result.run = runNightjar(standInRunOptions(options, dir));
    // The trace lies in the directory, so it is read before the removal.
    result.trace = standInTrace(dir);
    std::filesystem::remove_all(dir);
    return result;
}

std::vector<std::string> traceLines(const StandInResult& result, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : result.trace)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

std::vector<std::string> filterLines(const StandInResult& result, uint16_t pid) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, "filter pid=0x%04x ", pid);
    return traceLines(result, prefix);
}

// Thirty zeros are fifteen bytes in hex, so filter, mask and mode each show sixteen bytes, of
// which only the first of filter and mask can be set.
std::string filterLine(uint16_t pid, uint8_t filter0, uint8_t mask0, unsigned flags) {
    const std::string zeros(30, '0');
    char line[160];
    snprintf(line, sizeof line,
             "filter pid=0x%04x filter=%02x%s mask=%02x%s mode=00%s timeout=0 flags=0x%x", pid,
             filter0, zeros.c_str(), mask0, zeros.c_str(), zeros.c_str(), flags);
    return line;
}

std::vector<std::string> droppedRecordLines(const StandInResult& result) {
    return traceLines(result, "record ");
}

long long millisecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s is 1000 - 800 =
    // 200. The start must come from CLOCK_MONOTONIC too.
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}
