// CRC-32/MPEG-2 of DVB sections.
#pragma once

#include <cstddef>
#include <cstdint>

// Polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final
// exclusive-or. A section is sound when the CRC over all of it is 0.
uint32_t sectionCrc32(const uint8_t* data, size_t length);

// The reference form, one table look-up per byte.
uint32_t sectionCrc32Table(const uint8_t* data, size_t length);
