// SPDX-License-Identifier: GPL-2.0-or-later
// The guide store: every programme element rendered as its event comes, kept
// until the end of the run, when the document is written in its own order.
#pragma once

#include "bytes/hash_index.h"
#include "text/output.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// An event's identity: original_network_id, transport_stream_id, service_id
// and event_id, 16 bits each, in that order from the top.
uint64_t eventIdentity(uint16_t networkId, uint16_t streamId, uint16_t serviceId, uint16_t eventId);
inline uint16_t identityServiceId(uint64_t identity) {
    return static_cast<uint16_t>(identity >> 16);
}
inline uint16_t identityEventId(uint64_t identity) {
    return static_cast<uint16_t>(identity);
}

// One stored element: its identity, its times, and where its text lies (its
// offset into the store's text, which only grows, and its length).
struct StoredProgramme {
    uint64_t identity;
    uint64_t when; // start << 24 | duration in seconds
    uint64_t text; // offset << 24 | length in bytes
};
static_assert(sizeof(StoredProgramme) == 24);

constexpr uint64_t maxStoredDuration = (uint64_t{1} << 24) - 1;
constexpr uint64_t maxStoredTextBytes = (uint64_t{1} << 24) - 1;

inline time_t storedStart(const StoredProgramme& p) {
    return static_cast<time_t>(static_cast<int64_t>(p.when) >> 24);
}
inline time_t storedStop(const StoredProgramme& p) {
    return storedStart(p) + static_cast<time_t>(p.when & maxStoredDuration);
}
inline uint64_t storedOffset(const StoredProgramme& p) {
    return p.text >> 24;
}
inline size_t storedLength(const StoredProgramme& p) {
    return static_cast<size_t>(p.text & maxStoredTextBytes);
}

// The rendered text stays in memory up to this many bytes, then goes on in an
// unlinked temporary file.
constexpr size_t storeMemoryBytes = size_t{16} << 20;
// Room kept free in memory for one programme's element: far more than the
// largest that one event's descriptor loop can render.
constexpr size_t programmeRoomBytes = size_t{256} << 10;

// A present event (running, section 0 of a present/following table): a
// recording's clock that agrees with the stream falls inside one of these.
struct PresentEvent {
    time_t start;
    time_t stop;
};
constexpr int maxPresentEvents = 16;

// The run's store. A fresh record holds nothing; freeGuideStore gives back its
// memory and closes its file (unlinked from the start, so it is gone with the
// process however the run ends).
struct GuideStore {
    StoredProgramme* entries = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;
    // The index from identity to entry, built at the first replacement.
    HashIndex index;
    uint64_t seed = 0;
    // The text: rendered into memory, which goes out to the file once full.
    size_t memoryLimit = storeMemoryBytes; // a test may set a lower one
    char* memory = nullptr;
    size_t memoryRoom = 0;
    OutputBuffer text;
    std::atomic<uint64_t> spilled{0}; // bytes handed to the file
    FILE* file = nullptr;
    // Where the temporary file goes first: the -f file's directory, or none.
    char directory[4096] = {};
    bool failed = false; // out of memory or a failed write: the message is written
    // Where the programme being rendered starts.
    uint64_t renderStart = 0;
    PresentEvent present[maxPresentEvents] = {};
    int presentCount = 0;
};

void freeGuideStore(GuideStore& store);

// The buffer to render one programme into, with room for it; nullptr when the
// store has failed (its message is written).
OutputBuffer* beginStoredProgramme(GuideStore& store, const char* programName);
// Keeps what was rendered since beginStoredProgramme as a new entry, or in
// place of the entry of the same identity when replace is set and there is one.
enum class StoreResult : uint8_t { Added, Replaced, Failed };
StoreResult endStoredProgramme(GuideStore& store, uint64_t identity, time_t start, time_t stop,
                               bool replace, const char* programName);
// Forgets what was rendered since beginStoredProgramme.
void dropStoredProgramme(GuideStore& store);

// Notes a present event, for the recording's clock (the first few are kept).
void notePresentEvent(GuideStore& store, time_t start, time_t stop);

// Hands the stored texts of the entries, in the order given, to out. False when
// the file could not be read back (errno set).
bool writeStoredProgrammes(GuideStore& store, const StoredProgramme* entries, uint32_t count,
                           OutputBuffer& out);
