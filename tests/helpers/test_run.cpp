// SPDX-License-Identifier: GPL-2.0-or-later
// The run of the test in hand.
#include "helpers/test_run.h"

#include <memory>

namespace {

std::unique_ptr<RunState, void (*)(RunState*)> current(nullptr, freeRun);

} // namespace

RunState& currentRun() {
    if (current == nullptr) current.reset(makeRun());
    return *current;
}

RunState& freshRun() {
    current.reset();
    current.reset(makeRun());
    return *current;
}

CapturedOutput captureRun(const std::function<void()>& body) {
    return captureOutput(currentRun().document.out, body);
}
