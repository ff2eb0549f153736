// SPDX-License-Identifier: GPL-2.0-or-later
// The runner on a stand-in card: the feed file of each frequency beside the
// base feed path, and the frontend stand-in's environment.
#include "helpers/card_helpers.h"

#include <filesystem>

// Builds on standInRunOptions for the directory, trace and watchdog, then replaces its LD_PRELOAD
// so that the frontend library comes ahead of the demux one. No feed is handed on, so the base
// feed path is set here and only the files with a frequency suffix are written.
StandInResult runOnCard(const CardOptions& options) {
    std::string dir = makeTempDir();
    StandInOptions demux;
    demux.args = options.args;
    demux.files = options.files;
    demux.watchdogMs = options.watchdogMs;
    demux.awaitFilterMs = options.awaitFilterMs;
    RunOptions run = standInRunOptions(demux, dir);
    run.program = options.program;
    run.env["LD_PRELOAD"] = std::string(NIGHTJAR_FRONTEND_STANDIN) + ":" + NIGHTJAR_DEMUX_STANDIN;
    run.env["NIGHTJAR_STANDIN_FEED"] = dir + "/.standin-feed";
    run.env["NIGHTJAR_STANDIN_ADAPTERS"] = options.adapters;
    if (!options.held.empty()) run.env["NIGHTJAR_STANDIN_HELD"] = options.held;
    std::string locks;
    for (const StandInMultiplex& multiplex : options.multiplexes) {
        // Frequencies 474000 and 522000 with lockMs 100 and 250 give "474000@100,522000@250"; with
        // no multiplex the variable is set but empty.
        locks += (locks.empty() ? "" : ",") + std::to_string(multiplex.frequency) + "@" +
                 std::to_string(multiplex.lockMs);
        writeFile(dir + "/.standin-feed." + std::to_string(multiplex.frequency),
                  feedFile(multiplex.feed));
    }
    run.env["NIGHTJAR_STANDIN_LOCKS"] = locks;
    StandInResult result;
    result.run = runNightjar(run);
    result.trace = standInTrace(dir);
    std::filesystem::remove_all(dir);
    return result;
}
