// SPDX-License-Identifier: GPL-2.0-or-later
// A DVB card's frontend, through libdvbv5: opened on an adapter, tuned to a
// multiplex of the channel list, and watched for its lock.
#pragma once

#include "channels/multiplexes.h"

#include <csignal>
#include <cstdint>

// Whether this build carries the frontend library and so can tune.
#if NIGHTJAR_HAVE_DVBV5
constexpr bool tuningBuilt = true;
#else
constexpr bool tuningBuilt = false;
#endif

// The frontend of one adapter (frontend 0), once opened.
struct Tuner {
    void* devices = nullptr;  // the library's dvb_device: the adapters udev lists
    void* opened = nullptr;   // its dvb_open_descriptor of the frontend
    void* frontend = nullptr; // its dvb_v5_fe_parms, once the frontend is open
    int32_t adapter = 0;
    char frontendPath[48] = {};
};

// How an open ended.
enum class TunerOpen : uint8_t {
    Opened,
    Busy,    // another program holds the frontend for writing
    Missing, // no such adapter or frontend
    Failed,  // any other failure (errno tells)
};

// Opens frontend 0 of the adapter for writing.
TunerOpen openTuner(Tuner& tuner, int32_t adapter);
// Closes the frontend: the kernel leaves the card as it does for any program
// whose frontend file is closed.
void closeTuner(Tuner& tuner);

// Sets the multiplex's delivery system and properties, and tunes. False when
// the frontend refused them.
bool tuneMultiplex(Tuner& tuner, const Multiplex& multiplex);

enum class LockWait : uint8_t { Locked, NoLock, Stopped };

// Looks at the frontend's status every tenth of a second until it has a lock,
// timeoutSeconds have passed, or the stop flag is set.
LockWait waitForLock(Tuner& tuner, int32_t timeoutSeconds, const volatile sig_atomic_t* stop);

// The demux device of the adapter, for the section filters.
void demuxPathOf(int32_t adapter, char* path, size_t size);
