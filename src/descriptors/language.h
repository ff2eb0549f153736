// SPDX-License-Identifier: GPL-2.0-or-later
// ISO 639-2 language codes to the two-letter codes of XMLTV.
#pragma once

#include <cstdint>

const char* languageCode(const uint8_t* code);
