// SPDX-License-Identifier: GPL-2.0-or-later
// The document's writers: pieces of text, literals and decimal numbers onto
// buffered standard output, through glibc's unlocked stdio.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

// The program writes from one thread, so the stream lock that fputs and printf
// take for every call is not needed.

// A piece that fits the free room of the stream's buffer is copied there and
// the write pointer moved on, as putc_unlocked does for one byte; anything else
// (the first write, a full buffer, a line-buffered or unbuffered stream, whose
// room glibc keeps at zero or below) goes through fwrite_unlocked.
inline void writeBytes(const char* bytes, size_t length) {
    FILE* out = stdout;
    std::ptrdiff_t room = out->_IO_write_end - out->_IO_write_ptr;
    if (room > 0 && length <= static_cast<size_t>(room)) {
        memcpy(out->_IO_write_ptr, bytes, length);
        out->_IO_write_ptr += length;
        return;
    }
    fwrite_unlocked(bytes, 1, length, out);
}

// Most texts are a few characters (language codes, channel ids, table texts):
// they are copied byte by byte into the free room, and only what does not fit
// is measured and handed on.
inline void writeText(const char* text) {
    FILE* out = stdout;
    char* at = out->_IO_write_ptr;
    char* const end = out->_IO_write_end;
    while (at < end && *text != 0)
        *at++ = *text++;
    out->_IO_write_ptr = at;
    if (*text != 0) writeBytes(text, strlen(text));
}

// A string literal: its length is known when compiling.
template <size_t N> inline void writeLiteral(const char (&text)[N]) {
    writeBytes(text, N - 1);
}

inline void writeChar(char c) {
    putc_unlocked(c, stdout);
}

// As "%d" writes it.
inline void writeDecimal(int value) {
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
    writeBytes(at, static_cast<size_t>(end - at));
}
