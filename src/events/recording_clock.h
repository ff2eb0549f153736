// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's own clock: the times of its TDT and TOT sections, and the one
// of them that agrees with the recording's events, for the date window.
#pragma once

#include "events/guide_store.h"

#include <cstdint>
#include <ctime>

// The first time met, and each later one that lies more than a day from every
// time kept, up to this many: a stream cannot fill the list with the
// seconds of one clock.
constexpr int maxClockCandidates = 8;

struct RecordingClock {
    time_t candidates[maxClockCandidates] = {};
    int count = 0;
};

// Keeps the time when it is a new candidate.
void noteClockCandidate(RecordingClock& clock, time_t utc);
bool clockCandidatesFull(const RecordingClock& clock);

// Where "now" came from.
enum class ClockSource : uint8_t {
    Recording,    // a TDT or TOT time that agrees with the events
    PresentEvent, // no time agreed: the start of the first present event
    System,       // the system clock at the start of the run
};

struct WindowClock {
    time_t now;
    ClockSource source;
};

// A time agrees with the events when a present event runs at it (a few hours'
// grace either side), or, where no present event is known, when some stored
// programme starts from a day before it to 14 days after it.
bool clockAgrees(time_t utc, const GuideStore& store);

// The first candidate that agrees; else the first present event's start when
// there were candidates; else the system clock's time given.
WindowClock chooseWindowClock(const RecordingClock& clock, const GuideStore& store,
                              time_t systemNow);
