// SPDX-License-Identifier: GPL-2.0-or-later
// A bounded view of broadcast bytes: a pointer and what remains, with checked
// reads. Every decoder reads section, event and descriptor bytes through it.
#pragma once

#include <cstddef>
#include <cstdint>

// After a read that would pass the end, the view is marked bad and empty, and
// every later read gives 0: a decoder may read a whole record and check once.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t left = 0;
    bool bad = false;
};

inline ByteView viewOf(const uint8_t* data, size_t length) {
    return ByteView{data, length, false};
}

inline void markBad(ByteView& view) {
    view.left = 0;
    view.bad = true;
}

inline uint8_t takeU8(ByteView& view) {
    if (view.left < 1) {
        markBad(view);
        return 0;
    }
    view.left -= 1;
    return *view.data++;
}

inline uint16_t takeU16(ByteView& view) {
    if (view.left < 2) {
        markBad(view);
        return 0;
    }
    uint16_t value = static_cast<uint16_t>((view.data[0] << 8) | view.data[1]);
    view.data += 2;
    view.left -= 2;
    return value;
}

// The 12-bit length of DVB tables: low four bits of one byte, then the next byte.
inline uint16_t takeLength12(ByteView& view) {
    return takeU16(view) & 0x0FFF;
}

// Returns the next count bytes and steps over them, or nullptr (and a bad view)
// when fewer remain.
inline const uint8_t* takeBytes(ByteView& view, size_t count) {
    if (count > view.left) {
        markBad(view);
        return nullptr;
    }
    const uint8_t* start = view.data;
    view.data += count;
    view.left -= count;
    return start;
}

// Carves the next count bytes off as a view of their own; the parent steps over
// exactly count bytes. A length that passes the end gives a bad, empty child
// and a bad parent.
inline ByteView takeView(ByteView& view, size_t count) {
    const uint8_t* start = takeBytes(view, count);
    if (start == nullptr) return ByteView{nullptr, 0, true};
    return viewOf(start, count);
}

inline void skipBytes(ByteView& view, size_t count) {
    (void)takeBytes(view, count);
}

// The byte at offset from the view's start, or 0 when the view is shorter.
inline uint8_t peekU8(const ByteView& view, size_t offset) {
    return offset < view.left ? view.data[offset] : 0;
}

inline bool hasBytes(const ByteView& view) {
    return view.left > 0 && !view.bad;
}
