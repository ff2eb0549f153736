// SPDX-License-Identifier: GPL-2.0-or-later
// The router: every sound section the input delivers goes to the handler that
// its PID and table_id choose; the event sections wait until the channel list
// is known, and on a first pass they are looked at for it.
#pragma once

#include <cstddef>
#include <cstdint>

struct RunState;

// The hold ends at the latest when this many bytes of sections and of SDT
// names are held, or, on a source that can go quiet, this long after its first
// section.
constexpr size_t holdLimitBytes = size_t{16} << 20;
constexpr long long holdLimitMs = 10000;

// The event sections held until the channel list is known, back to back.
struct EventHold {
    bool waiting = false; // the channel list is not written yet
    bool started = false; // the first section has come
    uint8_t* bytes = nullptr;
    size_t held = 0;
    size_t room = 0;
};

// Points the run's section sink at the router and starts the schedule's bitmaps
// afresh with the table set of the settings. With readServiceNames set in the
// run's context, event sections are held until the channel list is written: on
// a device or a pipe until the SDT is settled (and a recording's clock has
// come), or at a limit of the hold; on a regular file, after its first pass.
void startSectionRouting(RunState& run);

// Writes the channel list now (after a first pass): the event sections are
// walked as they come from here on.
void settleChannelList(RunState& run);

// The sink's entry: routes one sound section; target is the RunState.
void routeSection(void* target, uint16_t pid, const uint8_t* section, int32_t length);

// The input ended or the run stops: the channel list is written with what has
// been found, and the held event sections follow.
void finishSectionRouting(RunState& run);

// A table_id that no handler takes, for tests: routes nothing and counts nothing.
bool hasSectionHandler(uint16_t pid, uint8_t tableId);
