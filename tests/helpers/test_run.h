// SPDX-License-Identifier: GPL-2.0-or-later
// The run that in-process tests hand to the code under test: made fresh for
// each test (or each case), its document captured in memory.
#pragma once

#include "driver/run_state.h"
#include "helpers/capture.h"

#include <functional>

// The run of the test in hand, made by the last freshRun.
RunState& currentRun();
// Gives back the run in hand and makes a new one, with the program's default
// settings.
RunState& freshRun();

// The current run's document and standard error, in memory for the body.
CapturedOutput captureRun(const std::function<void()>& body);
