// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's own clock: candidates from its time tables, held against its
// present events and the starts of its programmes.
#include "events/recording_clock.h"

namespace {

constexpr time_t daySeconds = 86400;
constexpr time_t presentGraceSeconds = 3 * 3600;

time_t distance(time_t a, time_t b) {
    // Subtracting the smaller from the larger keeps the result non-negative, so callers compare it
    // with one bound.
    return a > b ? a - b : b - a;
}

bool someStartNear(time_t utc, const GuideStore& store) {
    for (uint32_t i = 0; i < store.count; ++i) {
        time_t start = storedStart(store.entries[i]);
        if (start >= utc - daySeconds && start <= utc + 14 * daySeconds) return true;
    }
    return false;
}

} // namespace

void noteClockCandidate(RecordingClock& clock, time_t utc) {
    // Guards the append below: at a count of 8 it would write past the array.
    if (clockCandidatesFull(clock)) return;
    // A time exactly 86400 seconds from a kept one is dropped; 86401 from all of them is kept.
    for (int i = 0; i < clock.count; ++i)
        if (distance(clock.candidates[i], utc) <= daySeconds) return;
    clock.candidates[clock.count++] = utc;
}

bool clockCandidatesFull(const RecordingClock& clock) {
    return clock.count == maxClockCandidates;
}

bool clockAgrees(time_t utc, const GuideStore& store) {
    // Stored programmes decide only without present events; once one is known, a mismatch is
    // final.
    if (store.presentCount == 0) return someStartNear(utc, store);
    for (int i = 0; i < store.presentCount; ++i) {
        const PresentEvent& event = store.present[i];
        // An event from 20:00 to 21:00 accepts 17:00 to midnight, both ends included.
        if (utc >= event.start - presentGraceSeconds && utc <= event.stop + presentGraceSeconds)
            return true;
    }
    return false;
}

WindowClock chooseWindowClock(const RecordingClock& clock, const GuideStore& store,
                              time_t systemNow) {
    // Order of arrival decides, not closeness to an event.
    for (int i = 0; i < clock.count; ++i)
        if (clockAgrees(clock.candidates[i], store))
            return WindowClock{clock.candidates[i], ClockSource::Recording};
    if (clock.count > 0 && store.presentCount > 0)
        return WindowClock{store.present[0].start, ClockSource::PresentEvent};
    // Also reached with candidates, when none agrees and no present event is known.
    return WindowClock{systemNow, ClockSource::System};
}
