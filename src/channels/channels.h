// SPDX-License-Identifier: GPL-2.0-or-later
// Channel identities: the identifier of a service, the optional "chanidents" map
// and the channel list of "channels.conf" (or the files configured instead).
#pragma once

#include "bytes/hash_index.h"
#include "text/dvb_text.h"
#include "text/keyed_text.h"
#include "text/output.h"

#include <csignal>
#include <cstdint>

// The map's index from service id to its first record, built at the first
// lookup, and the text the map gives any service id without a record: that of
// the end record, or of a pair whose number is -1, which ends the map as the
// end record does. Where the index cannot be built, the map is scanned.
struct MapIndex {
    HashIndex slots;
    uint64_t seed = 0;
    const KeyedText* built = nullptr; // the map it was built for
    const char* unmatched = nullptr;
    bool failed = false; // no memory for it
};
// Builds the index of the map (its first record of each key, before the first
// record whose key is -1). False when memory fails.
bool buildMapIndex(MapIndex& index, const KeyedText* map);
// The text of the key's first record, as findKeyedText gives it.
const char* findMapText(const MapIndex& index, const KeyedText* map, int32_t key);
void freeMapIndex(MapIndex& index);

// The run's channel identifiers: the "chanidents" map when the run asked for
// it (-c), its index by service id, and the default identifier formed last.
// Default identifiers come in runs of one service, so the text of the last one
// formed is kept and only a new service id is formatted again.
// freeChannelIdentifiers gives back the map and its index.
struct ChannelIdentifiers {
    KeyedText* map = nullptr; // one block: the records, then their texts
    MapIndex index;
    char defaultIdent[256] = {};
    int32_t formattedId = 0;
};
void freeChannelIdentifiers(ChannelIdentifiers& idents);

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
// With quiet (the grabber's --quiet), a file passed over is not reported.
FileReading loadChannelIdents(KeyedText** map, const char* path, const StopSignal& stop,
                              bool quiet = false);
// The identifier of the service: its word in the map, or "%d.dvb.guide". Valid
// until the next call.
const char* channelIdForService(ChannelIdentifiers& idents, int32_t serviceId);
// One service of "channels.conf": its service id and its name as the file
// writes it (UTF-8, or bytes read as broadcast text when written out).
struct ListedChannel {
    int32_t serviceId;
    char* name;
};

// The services of "channels.conf" in the order of the file, each line or block
// that names one, and how the reading of the file ended. freeChannelList gives
// back the memory.
struct ChannelList {
    ListedChannel* entries = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;
    FileReading reading = FileReading::Absent;
    int openError = 0; // errno of the open, when Absent
};
void freeChannelList(ChannelList& list);

// Reads the services of the channel list at path ("channels.conf" unless
// configured otherwise) into list (zap, VDR or dvbv5 layout). Absent when there
// is no such file to read. With quiet (the grabber's --quiet), the lines and
// files passed over are not reported.
FileReading readChannelList(ChannelList& list, const char* path, const StopSignal& stop,
                            bool quiet = false);
// A name of the list made ready to be written: UTF-8 as it stands (the list's
// own text), or other bytes converted as broadcast text in the default table
// to escaped XML (valid until the next conversion through the same cache).
// Empty when it writes nothing at all (its characters dropped by the
// conversion, or none that XML allows): such a name names nothing, and the
// service is named by the other sources.
struct ListedName {
    const char* text;
    bool utf8;
    bool empty;
};
ListedName prepareListedName(ConverterCache& texts, const char* name);
// Writes a prepared name as element content, escaped.
void writeListedName(OutputBuffer& out, const ListedName& name);
