// SPDX-License-Identifier: GPL-2.0-or-later
// The document's output buffer: a byte array of its own that the writers fill
// and that goes out with fwrite to its stream (standard output, which the -f
// file may stand behind) whenever it is full and at the end.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The bytes in [start, next) wait to go out; end is the end of the array. Once
// a write to the stream fails, failed stays set with the write's errno, and
// what is written afterwards is still handed to the stream.
struct OutputBuffer {
    char* start = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    FILE* stream = nullptr;
    bool failed = false;
    int error = 0;
    // When set, grows by every byte handed to the stream, one piece at a time,
    // so that a watcher (a signal handler) sees a slow reader take the document.
    std::atomic<uint64_t>* writtenCount = nullptr;
};

static_assert(std::atomic<uint64_t>::is_always_lock_free, "the count is read by a signal handler");

// The largest piece handed to the stream at once: a pipe's usual capacity, so
// that each piece completes as soon as a reader has taken about that much.
constexpr size_t outputPieceBytes = 1 << 16;

// Points the buffer at the caller's array of size bytes, empty, going to stream.
inline void startOutput(OutputBuffer& out, char* bytes, size_t size, FILE* stream) {
    out = OutputBuffer{bytes, bytes, bytes + size, stream, false, 0, nullptr};
}

// Hands length bytes to the stream in pieces of at most outputPieceBytes,
// counting what each piece wrote; the first failed write is remembered in out.
inline void handToStream(OutputBuffer& out, const char* bytes, size_t length) {
    if (out.stream == nullptr && length > 0) { // a buffer in memory alone cannot grow
        if (!out.failed) out.error = ENOBUFS;
        out.failed = true;
        return;
    }
    while (length > 0) {
        size_t piece = length < outputPieceBytes ? length : outputPieceBytes;
        size_t written = fwrite_unlocked(bytes, 1, piece, out.stream);
        if (out.writtenCount != nullptr)
            out.writtenCount->fetch_add(written, std::memory_order_relaxed);
        if (written != piece && !out.failed) {
            out.failed = true;
            out.error = errno;
        }
        bytes += piece;
        length -= piece;
    }
}

// Hands the bytes waiting to the stream (fwrite, then fflush, so that they are
// written now). False when this or an earlier write failed.
inline bool flushOutput(OutputBuffer& out) {
    size_t waiting = static_cast<size_t>(out.next - out.start);
    out.next = out.start;
    handToStream(out, out.start, waiting);
    if (out.stream != nullptr && fflush(out.stream) != 0 && !out.failed) {
        out.failed = true;
        out.error = errno;
    }
    return !out.failed;
}

// A piece that does not fit the free room: the buffer goes out first, and a
// piece larger than the whole array goes out on its own after it. Kept out of
// line, so the writers inlined everywhere stay small.
[[gnu::noinline]] inline void writeBytesSlow(OutputBuffer& out, const char* bytes, size_t length) {
    flushOutput(out);
    if (length <= static_cast<size_t>(out.end - out.start)) {
        memcpy(out.next, bytes, length);
        out.next += length;
        return;
    }
    handToStream(out, bytes, length);
}

// A piece that fits the free room is copied there; otherwise the buffer goes
// out first.
inline void writeBytes(OutputBuffer& out, const char* bytes, size_t length) {
    if (length <= static_cast<size_t>(out.end - out.next)) {
        memcpy(out.next, bytes, length);
        out.next += length;
        return;
    }
    writeBytesSlow(out, bytes, length);
}

// Most texts are a few characters (language codes, channel ids, table texts):
// they are copied byte by byte into the free room, and only what does not fit
// is measured and handed on.
inline void writeText(OutputBuffer& out, const char* text) {
    char* at = out.next;
    char* const end = out.end;
    for (; *text != 0; ++text) {
        if (at == end) { // the room is full
            out.next = at;
            writeBytesSlow(out, text, strlen(text));
            return;
        }
        *at++ = *text;
    }
    out.next = at;
}

// A string literal: its length is known when compiling.
template <size_t N> inline void writeLiteral(OutputBuffer& out, const char (&text)[N]) {
    writeBytes(out, text, N - 1);
}

inline void writeChar(OutputBuffer& out, char c) {
    if (out.next == out.end) flushOutput(out);
    *out.next++ = c;
}

// As "%d" writes it.
inline void writeDecimal(OutputBuffer& out, int value) {
    char digits[16];
    char* const end = digits + sizeof digits;
    char* at = end;
    unsigned magnitude =
        value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--at = '-';
    writeBytes(out, at, static_cast<size_t>(end - at));
}
