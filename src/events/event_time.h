// SPDX-License-Identifier: GPL-2.0-or-later
// Event times: MJD and BCD decoding, the accepted date window and the XMLTV time
// attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

int32_t decodeBcd(uint8_t byte);
void mjdToDate(int32_t mjd, struct tm& date);

// Programmes are written in runs of nearby times, so the local zone's offset
// is kept per hour of UTC. An hour is only kept when the offset holds from its
// first to its last second and the local fields are the plain sum of instant
// and offset (no leap seconds in the zone, whole minutes of offset); all other
// hours take localtime and strftime themselves.
struct ZoneHour {
    int64_t hour;   // hours since the epoch
    int32_t offset; // seconds east of UTC
    bool known;     // the slot holds this hour
    bool steady;    // the offset serves every second of the hour
};
constexpr size_t zoneHourSlots = 1024;

// The UTC days on which gmtime is plain arithmetic, as seen so far.
struct UtcDay {
    int64_t day; // days since the epoch
    bool known;  // the slot holds this day
    bool plain;  // gmtime is plain arithmetic over the whole day
};
constexpr size_t utcDaySlots = 64;

// The calendar dates of the last local days formatted, two slots by the day's
// parity: programmes come in runs of nearby times, and a start and its stop
// may fall on two days.
struct CivilDay {
    int64_t days; // days since 1970-01-01, local
    int64_t year;
    int month, day;
    bool known;
};

// The run's caches of the time conversions. A fresh record is emptied at its
// first use, so its slots need no start value.
struct EventTimeCache {
    ZoneHour zoneHours[zoneHourSlots];
    UtcDay utcDays[utcDaySlots];
    CivilDay civilDays[2];
    bool fresh = false; // the slots belong to the zone TZ names
};

struct EventTimes {
    time_t start;
    time_t stop;
};

// startTime: the 5 bytes of start_time; duration: the 3 bytes of duration;
// offsetHours is added to the start's hours (the broadcast times are decoded
// with 0: -o moves the zone they are written in, see formatEventTime).
EventTimes decodeEventTimes(EventTimeCache& cache, const uint8_t* startTime,
                            const uint8_t* duration, int32_t offsetHours);
// The same instants through timegm alone: the reference that the calendar
// arithmetic of decodeEventTimes must equal.
EventTimes decodeEventTimesByTimegm(const uint8_t* startTime, const uint8_t* duration,
                                    int32_t offsetHours);

bool isOutsideDateWindow(time_t stop);

// The UTC_time of a time and date section (TDT, table_id 0x70) or a time offset
// section (TOT, 0x73): false when the section is too short for it or its BCD
// fields hold no time of day.
bool readBroadcastTime(const uint8_t* section, int32_t length, time_t& utc);

// "%Y%m%d%H%M%S %z", as the programme times are written.
constexpr const char* programmeTimeFormat = "%Y%m%d%H%M%S %z";
// The same test against a given current time.
bool isOutsideDateWindowAt(time_t stop, time_t now);

constexpr const char* startTimeFormat = "start=\"%Y%m%d%H%M%S %z\"";
constexpr const char* stopTimeFormat = "stop=\"%Y%m%d%H%M%S %z\"";

// Writes the attribute text for the instant into the caller's 256-byte buffer,
// in the local zone with shiftSeconds (-o) added to its offset and its digits
// alike: the instant written is the same whatever the shift.
void formatEventTime(EventTimeCache& cache, char* buffer, const char* format, time_t instant,
                     int32_t shiftSeconds);

// The zone's offsets are kept from the first formatting on, for the zone TZ
// then names. A caller that changes TZ (and calls tzset) afterwards calls this,
// so the next formatting starts afresh in the new zone.
void refreshZoneCache(EventTimeCache& cache);
