// SPDX-License-Identifier: GPL-2.0-or-later
// The guide store: programme elements rendered into memory and, past its
// limit, into an unlinked temporary file, each kept with its identity and times.
#include "events/guide_store.h"

#include "bytes/hash_index.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

constexpr uint32_t firstEntryRoom = 4096;
constexpr uint32_t firstIndexBits = 12;
// The buffer in front of the temporary file.
constexpr size_t spillBufferBytes = size_t{1} << 20;
// A run of texts at least this long goes from the file to the document's
// descriptor in the kernel, without a copy through the program.
constexpr size_t directCopyBytes = size_t{1} << 16;

uint64_t identityHash(const GuideStore& store, uint64_t identity) {
    return mixHash(identity, store.seed);
}

// The slot of the identity, or the free slot where it goes; the index keeps at
// most half its slots taken, so there is always one.
uint32_t* slotOf(const GuideStore& store, uint64_t identity) {
    return probeHashIndex(
        store.index, identityHash(store, identity), unboundedProbe,
        [&](uint32_t entry) { return store.entries[entry].identity == identity; });
}

// Builds the index afresh with room for twice the entries; the latest entry of
// an identity is the one found.
bool buildIndex(GuideStore& store, uint32_t bits) {
    if (store.seed == 0) store.seed = drawHashSeed();
    return rebuildHashIndex(
        store.index, bits, store.count, unboundedProbe,
        [&](uint32_t entry) { return identityHash(store, store.entries[entry].identity); },
        [&](uint32_t entry, uint32_t other) {
            return store.entries[entry].identity == store.entries[other].identity;
        });
}

// The index is made only when an entry is first looked up: a run that never
// replaces one (each event sent once, or every version kept with -u) needs none.
bool ensureIndex(GuideStore& store) {
    uint32_t bits = hashIndexBits(uint64_t{store.count} + 1,
                                  store.index.bits == 0 ? firstIndexBits : store.index.bits);
    if (store.index.slots != nullptr && bits == store.index.bits) return true;
    return buildIndex(store, bits);
}

bool growEntries(GuideStore& store) {
    if (store.count < store.room) return true;
    if (store.room >= (1u << 31)) return false;
    uint32_t room = store.room == 0 ? firstEntryRoom : store.room * 2;
    void* grown = realloc(store.entries, size_t{room} * sizeof(StoredProgramme));
    if (grown == nullptr) return false;
    store.entries = static_cast<StoredProgramme*>(grown);
    store.room = room;
    return true;
}

uint64_t textPosition(const GuideStore& store) {
    return store.spilled.load(std::memory_order_relaxed) +
           static_cast<uint64_t>(store.text.next - store.text.start);
}

void failStore(GuideStore& store, const char* programName, const char* what, int error) {
    if (!store.failed)
        fprintf(stderr, "%s: %s: %s; the guide ends with what is stored\n", programName, what,
                strerror(error));
    store.failed = true;
}

// An unlinked file in the directory: O_TMPFILE where the file system has it,
// else a named one removed at once.
int openUnlinked(const char* directory) {
    int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    char path[4200];
    if (snprintf(path, sizeof path, "%s/.nightjar-guide.XXXXXX", directory) >=
        static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    fd = mkostemp(path, O_CLOEXEC);
    if (fd >= 0) unlink(path);
    return fd;
}

// The -f file's directory, else TMPDIR, else /tmp.
FILE* openTemporary(const GuideStore& store) {
    const char* tmpdir = getenv("TMPDIR");
    const char* places[] = {store.directory[0] != 0 ? store.directory : nullptr,
                            tmpdir != nullptr && tmpdir[0] != 0 ? tmpdir : nullptr, "/tmp"};
    int firstError = 0;
    for (const char* place : places) {
        if (place == nullptr) continue;
        int fd = openUnlinked(place);
        if (fd >= 0) {
            FILE* file = fdopen(fd, "w+");
            if (file == nullptr) close(fd);
            if (file != nullptr) setvbuf(file, nullptr, _IONBF, 0);
            return file;
        }
        if (firstError == 0) firstError = errno;
    }
    errno = firstError;
    return nullptr;
}

// Points the text buffer at the memory, keeping what it holds.
void placeText(GuideStore& store, size_t used) {
    store.text.start = store.memory;
    store.text.next = store.memory + used;
    store.text.end = store.memory + store.memoryRoom;
}

bool startMemory(GuideStore& store) {
    store.memoryRoom = store.memoryLimit + programmeRoomBytes;
    store.memory = static_cast<char*>(malloc(store.memoryRoom));
    if (store.memory == nullptr) return false;
    startOutput(store.text, store.memory, store.memoryRoom, nullptr);
    store.text.writtenCount = &store.spilled;
    return true;
}

// Without a temporary file, the memory grows instead.
bool growMemory(GuideStore& store) {
    size_t used = static_cast<size_t>(store.text.next - store.text.start);
    size_t room = store.memoryRoom * 2;
    void* grown = realloc(store.memory, room);
    if (grown == nullptr) return false;
    store.memory = static_cast<char*>(grown);
    store.memoryRoom = room;
    store.memoryLimit = room - programmeRoomBytes;
    placeText(store, used);
    return true;
}

// Once the text goes to the file, a smaller buffer before it is enough: the
// memory that held the first part is given back.
void shrinkMemory(GuideStore& store) {
    size_t room = spillBufferBytes + programmeRoomBytes;
    if (store.memoryRoom <= room) return;
    char* smaller = static_cast<char*>(malloc(room));
    if (smaller == nullptr) return;
    free(store.memory);
    store.memory = smaller;
    store.memoryRoom = room;
    store.memoryLimit = spillBufferBytes;
    placeText(store, 0);
}

// The memory is full: its text goes out to the temporary file, opened the
// first time.
bool spill(GuideStore& store, const char* programName) {
    if (store.file == nullptr) {
        store.file = openTemporary(store);
        if (store.file == nullptr) {
            if (growMemory(store)) return true;
            failStore(store, programName, "no temporary file for the guide", errno);
            return false;
        }
        store.text.stream = store.file;
    }
    if (!flushOutput(store.text)) {
        failStore(store, programName, "cannot write the guide's temporary file", store.text.error);
        return false;
    }
    shrinkMemory(store);
    return true;
}

// Reads length bytes at offset of the temporary file.
bool readBack(const GuideStore& store, uint64_t offset, char* into, size_t length) {
    int fd = fileno(store.file);
    while (length > 0) {
        ssize_t got = pread(fd, into, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        into += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

// The entries from first on whose texts follow each other in the file, within
// room bytes: they are read back with one call.
uint32_t contiguousRun(const StoredProgramme* entries, uint32_t first, uint32_t count,
                       size_t room) {
    uint64_t end = storedOffset(entries[first]) + storedLength(entries[first]);
    size_t bytes = storedLength(entries[first]);
    uint32_t last = first + 1;
    while (last < count && storedOffset(entries[last]) == end &&
           bytes + storedLength(entries[last]) <= room) {
        end += storedLength(entries[last]);
        bytes += storedLength(entries[last]);
        last += 1;
    }
    return last;
}

// Hands length bytes at offset of the file to the document's descriptor with
// sendfile, counting them as the buffer counts its own. False when the
// descriptor takes no sendfile (the caller copies instead) or a write failed.
bool sendDirectly(const GuideStore& store, uint64_t offset, size_t length, OutputBuffer& out) {
    if (!flushOutput(out)) return false;
    off_t at = static_cast<off_t>(offset);
    while (length > 0) {
        ssize_t sent = sendfile(fileno(out.stream), fileno(store.file), &at, length);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        if (out.writtenCount != nullptr)
            out.writtenCount->fetch_add(static_cast<uint64_t>(sent), std::memory_order_relaxed);
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// A run read back into memory and copied into the document's buffer.
bool copyThrough(GuideStore& store, uint64_t offset, size_t length, OutputBuffer& out) {
    if (!readBack(store, offset, store.memory, length)) return false;
    writeBytes(out, store.memory, length);
    return true;
}

bool writeFromFile(GuideStore& store, const StoredProgramme* entries, uint32_t count,
                   OutputBuffer& out) {
    if (!flushOutput(store.text)) {
        errno = store.text.error;
        return false;
    }
    bool direct = out.stream != nullptr;
    for (uint32_t first = 0; first < count;) {
        uint32_t last = contiguousRun(entries, first, count, store.memoryRoom);
        uint64_t offset = storedOffset(entries[first]);
        size_t bytes = static_cast<size_t>(storedOffset(entries[last - 1]) +
                                           storedLength(entries[last - 1]) - offset);
        bool sent = bytes >= directCopyBytes && direct && sendDirectly(store, offset, bytes, out);
        if (!sent) {
            // A descriptor that takes no sendfile is written through the buffer
            // from here on; one whose write failed keeps the failure in out.
            if (out.failed) return true;
            direct = false;
            if (!copyThrough(store, offset, bytes, out)) return false;
        }
        first = last;
    }
    return true;
}

} // namespace

uint64_t eventIdentity(uint16_t networkId, uint16_t streamId, uint16_t serviceId,
                       uint16_t eventId) {
    return uint64_t{networkId} << 48 | uint64_t{streamId} << 32 | uint64_t{serviceId} << 16 |
           eventId;
}

void freeGuideStore(GuideStore& store) {
    free(store.entries);
    freeHashIndex(store.index);
    free(store.memory);
    if (store.file != nullptr) fclose(store.file);
    store.entries = nullptr;
    store.memory = nullptr;
    store.file = nullptr;
    store.count = store.room = 0;
}

OutputBuffer* beginStoredProgramme(GuideStore& store, const char* programName) {
    if (store.failed) return nullptr;
    if (store.memory == nullptr && !startMemory(store)) {
        failStore(store, programName, "no memory for the guide", ENOMEM);
        return nullptr;
    }
    if (static_cast<size_t>(store.text.next - store.text.start) >= store.memoryLimit &&
        !spill(store, programName))
        return nullptr;
    store.renderStart = textPosition(store);
    return &store.text;
}

void dropStoredProgramme(GuideStore& store) {
    uint64_t spilled = store.spilled.load(std::memory_order_relaxed);
    // Only what is still in memory can be taken back; what went out stays
    // unused in the file.
    if (store.renderStart >= spilled)
        store.text.next = store.text.start + (store.renderStart - spilled);
}

StoreResult endStoredProgramme(GuideStore& store, uint64_t identity, time_t start, time_t stop,
                               bool replace, const char* programName) {
    if (store.text.failed) {
        failStore(store, programName, "cannot write the guide's temporary file", store.text.error);
        return StoreResult::Failed;
    }
    uint64_t length = textPosition(store) - store.renderStart;
    uint64_t duration = stop > start ? static_cast<uint64_t>(stop - start) : 0;
    if (duration > maxStoredDuration) duration = maxStoredDuration;
    StoredProgramme entry{identity, static_cast<uint64_t>(start) << 24 | duration,
                          store.renderStart << 24 | (length & maxStoredTextBytes)};
    if (replace && ensureIndex(store)) {
        uint32_t* slot = slotOf(store, identity);
        if (slot != nullptr && *slot != 0) {
            store.entries[*slot - 1] = entry;
            return StoreResult::Replaced;
        }
    }
    if (!growEntries(store)) {
        failStore(store, programName, "no memory for the guide", ENOMEM);
        return StoreResult::Failed;
    }
    store.entries[store.count++] = entry;
    if (store.index.slots != nullptr) {
        uint32_t* slot = ensureIndex(store) ? slotOf(store, identity) : nullptr;
        if (slot != nullptr)
            *slot = store.count;
        else
            freeHashIndex(store.index); // built again at the next lookup
    }
    return StoreResult::Added;
}

void notePresentEvent(GuideStore& store, time_t start, time_t stop) {
    if (store.presentCount < maxPresentEvents)
        store.present[store.presentCount++] = PresentEvent{start, stop};
}

bool writeStoredProgrammes(GuideStore& store, const StoredProgramme* entries, uint32_t count,
                           OutputBuffer& out) {
    if (count == 0) return true;
    if (store.file != nullptr) return writeFromFile(store, entries, count, out);
    for (uint32_t i = 0; i < count; ++i)
        writeBytes(out, store.memory + storedOffset(entries[i]), storedLength(entries[i]));
    return true;
}
