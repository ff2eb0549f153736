// SPDX-License-Identifier: GPL-2.0-or-later
// The router: every sound section the input delivers goes to the handler that
// its PID and table_id choose; event sections are rendered into the guide
// store as they come, and a live run ends by the rules of its schedule.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunState;

// What the SDT's names may take of memory; names past it are not kept.
constexpr size_t serviceNameLimitBytes = size_t{16} << 20;

// Points the run's section sink at the router and starts the schedule's bitmaps
// afresh with the table set of the settings; a live run's clocks start here.
void startSectionRouting(RunState& run);

// The sink's entry: routes one sound section; target is the RunState.
void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length);

// A table_id that no handler takes, for tests: routes nothing and counts nothing.
bool hasSectionHandler(uint16_t pid, uint8_t tableId);
