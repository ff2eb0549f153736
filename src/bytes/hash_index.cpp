// SPDX-License-Identifier: GPL-2.0-or-later
// The shared hash index's pieces that need no caller's records: the seed, the
// text hash, the size and the memory of its slots.
#include "bytes/hash_index.h"

#include <cstdlib>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

uint64_t hashText(const char* text, uint64_t seed) {
    uint64_t hash = 0xCBF29CE484222325ull ^ seed;
    for (; *text != 0; ++text)
        hash = (hash ^ static_cast<unsigned char>(*text)) * 0x100000001B3ull;
    return mixHash(hash, seed);
}

uint64_t drawHashSeed() {
    uint64_t seed = 0;
    // GRND_NONBLOCK makes the call fail at once, rather than wait, while the kernel's pool is not
    // ready; a short read takes the fallback too.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        seed = mixHash(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32),
                       static_cast<uint64_t>(now.tv_sec));
    }
    // Costs one bit of the seed to keep it nonzero.
    return seed | 1;
}

uint32_t hashIndexBits(uint64_t count, uint32_t firstBits) {
    uint32_t bits = firstBits;
    // With firstBits 4, 9 records need 18 slots: 16 are too few, so 5 bits. The cap of 31 is the
    // most startHashIndex accepts.
    while (bits < 31 && (uint64_t{1} << bits) < count * 2)
        bits += 1;
    return bits;
}

bool startHashIndex(HashIndex& index, uint32_t bits) {
    // Zero bits would make probeHashIndex shift a 64-bit hash by 64, which is undefined.
    if (bits == 0 || bits > 31) return false;
    // calloc's zeros mark every slot free.
    uint32_t* slots = static_cast<uint32_t*>(calloc(size_t{1} << bits, sizeof(uint32_t)));
    if (slots == nullptr) return false;
    freeHashIndex(index);
    index.slots = slots;
    index.bits = bits;
    return true;
}

void freeHashIndex(HashIndex& index) {
    free(index.slots);
    // Clearing the pointer lets a second call free only nullptr.
    index = HashIndex{};
}
