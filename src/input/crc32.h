// SPDX-License-Identifier: GPL-2.0-or-later
// CRC-32/MPEG-2 of DVB sections.
#pragma once

#include <cstddef>
#include <cstdint>

// Polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final
// exclusive-or. A section is sound when the CRC over all of it is 0.
uint32_t sectionCrc32(const uint8_t* data, size_t length);

// The reference form, one table look-up per byte.
uint32_t sectionCrc32Table(const uint8_t* data, size_t length);

// The two faster forms, each giving the same result as the reference: slicing
// by 16 bytes, and carry-less-multiply folding on 128-bit registers
// (PCLMULQDQ). sectionCrc32 uses the fastest one the CPU runs. sectionCrc32Clmul
// may be called only when sectionCrc32ClmulSupported() is true (on other
// machines it is slicing by 16).
uint32_t sectionCrc32Slice16(const uint8_t* data, size_t length);
uint32_t sectionCrc32Clmul(const uint8_t* data, size_t length);
bool sectionCrc32ClmulSupported();
// The name of the form sectionCrc32 uses: "clmul" or "slice16" (or "table" in a
// build for measurement that leaves the faster forms out).
const char* sectionCrc32Variant();
