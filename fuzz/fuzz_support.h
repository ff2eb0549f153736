// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz targets share: output captured in memory, a fresh run per input,
// and the checks that every document and text must pass (abort() on failure).
#pragma once

#include "driver/run_state.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Points the run's document at a memory stream and stderr at /dev/null until
// endCapture, which gives what the document received (valid until the next
// beginCapture).
void beginCapture();
std::string_view endCapture();

// The run of the input in hand.
RunState& fuzzRun();
// A fresh run: every record new, no timer, standard input as the source.
RunState& resetFuzzRun();

// Once per process: the time zone, libxml2.
void initFuzzSupport();

// Each check gives the offset of the first fault, or noFault.
constexpr size_t noFault = static_cast<size_t>(-1);
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
size_t findInvalidUtf8(std::string_view text);
// A character that XML 1.0 does not allow (Char production); text is valid UTF-8.
size_t findNonXmlChar(std::string_view text);
// An '&' that opens none of the five predefined entities nor a character reference.
size_t findUnknownEntity(std::string_view text);
// libxml2 parses the document without an error, loading no DTD and nothing from
// the network.
bool isWellFormedXml(std::string_view document);

// Writes what failed, the bytes around the fault and the start of the text to
// the real standard error, then aborts, so that libFuzzer keeps the input.
[[noreturn]] void failCheck(const char* what, std::string_view text, size_t at = noFault);

// All four checks of a whole document.
void checkDocument(std::string_view document);
// A document of the program's head lines, body and "</tv>", checked.
void checkDocumentBody(std::string_view body);
