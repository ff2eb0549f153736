// SPDX-License-Identifier: GPL-2.0-or-later
// Channel identities: the identifier of a service, the optional "chanidents" map
// and the channel list of "channels.conf".
#pragma once

#include "text/keyed_text.h"

#include <csignal>
#include <cstdint>

extern KeyedText* channelIdentMap;

// How the reading of a file of the working directory ended.
enum class FileReading : uint8_t {
    Read,       // read to its end (a read error counts as the end)
    Absent,     // it could not be opened, or its map could not be held in memory
    NotRegular, // not a regular file: passed over, and its line written to stderr
    Stopped,    // a stop signal ended the reading
};

// What lets a stop signal end a reading: the flag that the stop handler sets
// (the stop signals reach the run outside its waits for input). Without a flag
// the reading is never stopped.
struct StopSignal {
    const volatile sig_atomic_t* flag = nullptr;
};

// Loads the map from path. Read when the map was built (and stored at map);
// otherwise the map stays absent.
FileReading loadChannelIdents(KeyedText** map, const char* path, const StopSignal& stop);
const char* channelIdForService(int32_t serviceId);
// Writes a channel element for every service of "channels.conf".
FileReading writeChannelList(const StopSignal& stop);
// Whether the working directory holds a channels.conf to read: a regular file.
bool channelListPresent();
