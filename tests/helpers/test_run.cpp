// SPDX-License-Identifier: GPL-2.0-or-later
// The run of the test in hand.
#include "helpers/test_run.h"

namespace {

RunHandle current(nullptr, freeRun);

} // namespace

RunState& currentRun() {
    if (current == nullptr) current = makeRun();
    return *current;
}

RunState& freshRun() {
    current.reset();
    current = makeRun();
    return *current;
}

CapturedOutput captureRun(const std::function<void()>& body) {
    return captureOutput(currentRun().document.out, body);
}
