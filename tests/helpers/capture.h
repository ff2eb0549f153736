// SPDX-License-Identifier: GPL-2.0-or-later
// Runs a piece of the program with standard output and standard error pointed
// at memory, and gives back what each received.
#pragma once

#include <functional>
#include <string>

struct CapturedOutput {
    std::string out;
    std::string err;
};

CapturedOutput captureOutput(const std::function<void()>& body);
