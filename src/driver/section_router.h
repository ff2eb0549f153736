// SPDX-License-Identifier: GPL-2.0-or-later
// The router: every sound section the input delivers goes to the handler that
// its PID and table_id choose; the event sections wait while the service names
// of the stream are still being gathered.
#pragma once

#include "run/run_context.h"

#include <cstdint>

// Points the context's section sink at the router and starts afresh. With
// run.readServiceNames set, event sections are held until the SDT is settled.
void resetSectionRouter(RunContext& run);

// The sink's entry: routes one sound section.
void routeSection(void* run, uint16_t pid, const uint8_t* section, int32_t length);

// The input ended or the run stops: the service names are settled with what
// has been found, and the held event sections follow.
void finishSectionRouting(RunContext& run);

// A table_id that no handler takes, for tests: routes nothing and counts nothing.
bool hasSectionHandler(uint16_t pid, uint8_t tableId);
