// SPDX-License-Identifier: GPL-2.0-or-later
// A run over every multiplex of the channel list: each tuned in turn, read by
// the live rules of a device, and reported; one that others' EIT made whole is
// passed over.
#pragma once

#include "channels/channels.h"
#include "channels/multiplexes.h"
#include "run/run_context.h"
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
// the frontends, and with several adapters the process of each.
struct MultiplexRun {
    MultiplexList list;
    uint32_t* order = nullptr;
    MultiplexOutcome* outcomes = nullptr;
    uint32_t nextPosition = 0; // in order: the next multiplex to hand out
    Tuner tuners[maxTuningAdapters];
    int32_t tunerCount = 0;
    Tuner* tuner = nullptr; // the one this process tunes
    char demuxPath[48] = {};
    // With several adapters: in a tuner's process, its socket to the run's
    // process; in the run's process, each tuner's socket, process and multiplex.
    int parentSocket = -1;
    int tunerSockets[maxTuningAdapters] = {};
    int tunerProcesses[maxTuningAdapters] = {};
    int64_t tunerMultiplex[maxTuningAdapters] = {};
};
void freeMultiplexRun(MultiplexRun& multiplexes);

// The whole run of --all-multiplexes from the reading of the channel list to
// the end of the document; the exit status.
int runAllMultiplexes(RunState& run, const StopSignal& stop);

// The steps that the run's process and the tuners' processes share.

// The next multiplex in the order that is not yet whole, passing over (with
// their line) those that are; false when none is left.
bool nextMultiplex(RunState& run, uint32_t& position);
// Puts the multiplexes after position in order, by what the EIT read so far
// has shown of their services.
void orderRemaining(RunState& run, uint32_t position);
// Tunes the multiplex with this process's tuner and reads it; its outcome.
void takeMultiplex(RunState& run, uint32_t position);
// "mux 3/7 586 MHz"
void labelOf(const MultiplexRun& multiplexes, uint32_t position, char* text, size_t size);

// Several adapters: one process per adapter tunes, locks and reads its share of
// the multiplexes and hands every sound section to this process, which alone
// keeps the store and the bitmaps; the exit status.
void runTunerProcesses(RunState& run);
