// SPDX-License-Identifier: GPL-2.0-or-later
// A run over every multiplex of the channel list: each tuned in turn, read by
// the live rules of a device, and reported; one that others' EIT made whole is
// passed over.
#pragma once

#include "channels/channels.h"
#include "channels/multiplexes.h"
#include "tuning/tuner.h"

#include <cstdint>

struct RunState;

// What became of one multiplex.
enum class MultiplexState : uint8_t {
    NotReached, // a stop came first
    Whole,      // passed over: other multiplexes' EIT gave its services whole
    NoLock,     // passed over: the frontend did not lock in time
    NoData,     // locked, but the demux gave no section
    Read,
};

struct MultiplexOutcome {
    MultiplexState state = MultiplexState::NotReached;
    int32_t sections = 0;
    int32_t programmes = 0;
    long long lockMs = 0;
    long long readMs = 0;
};

// The run's multiplexes: the list, the order they are tuned in, what each gave,
// and the frontend.
struct MultiplexRun {
    MultiplexList list;
    uint32_t* order = nullptr;
    MultiplexOutcome* outcomes = nullptr;
    Tuner tuner;
    char demuxPath[48] = {};
};
void freeMultiplexRun(MultiplexRun& multiplexes);

// The whole run of --all-multiplexes from the reading of the channel list to
// the end of the document; the exit status.
int runAllMultiplexes(RunState& run, const StopSignal& stop);
