// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a piece of the program with the document's output record and standard
// error pointed at memory, and gives back what each received.
#pragma once

#include "text/output.h"

#include <functional>
#include <string>

struct CapturedOutput {
    std::string out;
    std::string err;
};

// The output record goes to memory for the body and comes back as it was.
CapturedOutput captureOutput(OutputBuffer& out, const std::function<void()>& body);
