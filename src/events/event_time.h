// SPDX-License-Identifier: GPL-2.0-or-later
// Event times: MJD and BCD decoding, the accepted date window and the XMLTV time
// attributes.
#pragma once

#include <cstdint>
#include <ctime>

int32_t decodeBcd(uint8_t byte);
void mjdToDate(int32_t mjd, struct tm& date);

struct EventTimes {
    time_t start;
    time_t stop;
};

// startTime: the 5 bytes of start_time; duration: the 3 bytes of duration;
// offsetHours (-o) is added to the start's hours.
EventTimes decodeEventTimes(const uint8_t* startTime, const uint8_t* duration, int32_t offsetHours);
// The same instants through timegm alone: the reference that the calendar
// arithmetic of decodeEventTimes must equal.
EventTimes decodeEventTimesByTimegm(const uint8_t* startTime, const uint8_t* duration,
                                    int32_t offsetHours);

bool isOutsideDateWindow(time_t stop);
// The same test against a given current time.
bool isOutsideDateWindowAt(time_t stop, time_t now);

constexpr const char* startTimeFormat = "start=\"%Y%m%d%H%M%S %z\"";
constexpr const char* stopTimeFormat = "stop=\"%Y%m%d%H%M%S %z\"";

// Writes the attribute text for the instant into the caller's 256-byte buffer.
void formatEventTime(char* buffer, const char* format, time_t instant);

// The zone's offsets are kept from the first formatting on, for the zone TZ
// then names. A caller that changes TZ (and calls tzset) afterwards calls this,
// so the next formatting starts afresh in the new zone.
void refreshZoneCache();
