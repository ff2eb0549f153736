// SPDX-License-Identifier: GPL-2.0-or-later
// The router: every sound section the input delivers goes to the handler that
// its PID and table_id choose; the event sections wait while the service names
// of the stream are still being gathered.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunState;

// The event sections held until the SDT is settled, back to back.
struct EventHold {
    bool waiting = false; // service names are wanted and not settled yet
    bool started = false; // the first section has come
    uint8_t* bytes = nullptr;
    size_t held = 0;
    size_t room = 0;
};

// Points the run's section sink at the router and starts the schedule's bitmaps
// afresh with the table set of the settings. With readServiceNames set in the
// run's context, event sections are held until the SDT is settled.
void startSectionRouting(RunState& run);

// The sink's entry: routes one sound section; target is the RunState.
void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length);

// The input ended or the run stops: the service names are settled with what
// has been found, and the held event sections follow.
void finishSectionRouting(RunState& run);

// A table_id that no handler takes, for tests: routes nothing and counts nothing.
bool hasSectionHandler(uint16_t pid, uint8_t tableId);
