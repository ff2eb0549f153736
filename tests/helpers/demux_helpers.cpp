// The end-to-end runner with the demux stand-in: writes the feed file, sets the
// stand-in's environment, runs nightjar and collects the stand-in's trace.
#include "helpers/demux_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

const char* const standInDemuxPath = "/nonexistent/nightjar-standin/demux0";

namespace {

void appendBigEndian32(Bytes& to, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        to.push_back(static_cast<uint8_t>(value >> shift));
}

Bytes feedFile(const std::vector<FeedRecord>& feed) {
    Bytes file;
    for (const FeedRecord& record : feed) {
        appendBigEndian32(file, static_cast<uint32_t>(record.delayMs));
        appendBigEndian32(file, static_cast<uint32_t>(record.bytes.size()));
        append(file, record.bytes);
    }
    return file;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

StandInResult runWithStandIn(const StandInOptions& options) {
    std::string dir = makeTempDir();
    RunOptions run;
    run.args = options.args;
    run.files = options.files;
    run.workDir = dir;
    run.env["LD_PRELOAD"] = NIGHTJAR_DEMUX_STANDIN;
    // The sanitized program wants its runtime first among the loaded libraries.
    const char* asan = getenv("ASAN_OPTIONS");
    run.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                              (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0";
    run.env["NIGHTJAR_STANDIN_DEMUX"] = options.demuxPath;
    run.env["NIGHTJAR_STANDIN_LOG"] = dir + "/.standin-trace";
    if (!options.feed.empty()) {
        writeFile(dir + "/.standin-feed", feedFile(options.feed));
        run.env["NIGHTJAR_STANDIN_FEED"] = dir + "/.standin-feed";
    }
    run.env["NIGHTJAR_STANDIN_WATCHDOG"] = std::to_string(options.watchdogMs);
    if (options.feedStandardInput) run.env["NIGHTJAR_STANDIN_STDIN"] = "1";
    if (!options.readOnlyPath.empty()) run.env["NIGHTJAR_STANDIN_READ_ONLY"] = options.readOnlyPath;
    if (options.signal != 0)
        run.env["NIGHTJAR_STANDIN_SIGNAL"] =
            std::to_string(options.signal) + "@" + std::to_string(options.signalAtMs);
    if (!options.standardInputFile.empty()) {
        run.input = options.standardInputFile;
        run.inputIsFile = true;
    }
    StandInResult result;
    result.run = runNightjar(run);
    result.trace = linesOf(readFile(dir + "/.standin-trace"));
    std::filesystem::remove_all(dir);
    return result;
}

std::vector<std::string> traceLines(const StandInResult& result, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : result.trace)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}
