// SPDX-License-Identifier: GPL-2.0-or-later
// UTF-8 characters in the texts of the working-directory files, and the ones
// that XML allows in a document.
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes of the character at text, with its code point: one for a byte
// below 0x80, else a whole, shortest-form sequence of a code point up to
// U+10FFFF that is no surrogate. 0 when no such sequence starts there. A zero
// byte is no continuation byte, so no sequence runs past the end of a text.
size_t utf8CharBytes(const unsigned char* text, uint32_t& point);

// XML 1.0 allows the character in a document.
bool xmlAllowsChar(uint32_t point);
