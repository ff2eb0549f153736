// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the built nightjar on a stand-in DVB card: the frontend stand-in and the
// demux stand-in preloaded, each locking frequency with its own feed.
#pragma once

#include "helpers/demux_helpers.h"

#include <map>
#include <string>
#include <vector>

// One multiplex the card can lock: after lockMs from its tuning, its demux
// delivers its feed (the first record's delay counts from the filter).
struct StandInMultiplex {
    uint32_t frequency;
    int lockMs = 100;
    std::vector<FeedRecord> feed;
};

struct CardOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::vector<StandInMultiplex> multiplexes; // those that lock
    std::string adapters = "0";                // the adapters that have a card
    std::string held;                          // adapters another program holds
    int watchdogMs = 30000;
    int awaitFilterMs = 0; // as in StandInOptions: a record may wait for its PID's filter
    std::string program;   // the path run; empty: the built nightjar
};

StandInResult runOnCard(const CardOptions& options);
