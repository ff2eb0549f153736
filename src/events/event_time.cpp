// SPDX-License-Identifier: GPL-2.0-or-later
// Event times: MJD and BCD decoding, the accepted date window around the current
// time and the XMLTV start and stop attributes in the local zone.
#include "events/event_time.h"

#include "bytes/civil_date.h"

#include "bytes/byte_view.h"

#include <array>
#include <cstring>

int32_t decodeBcd(uint8_t byte) {
    return (byte >> 4) * 10 + (byte & 0x0F);
}

// The date formulas of EN 300 468 Annex C: every integer part truncates a
// double toward zero. mjd comes from a 16-bit field (0 to 65535).
void mjdToDate(int32_t mjd, struct tm& date) {
    int32_t yearPrime = static_cast<int32_t>((mjd - 15078.2) / 365.25);
    int32_t yearDays = static_cast<int32_t>(yearPrime * 365.25);
    int32_t monthPrime = static_cast<int32_t>((mjd - 14956.1 - yearDays) / 30.6001);
    int32_t day = mjd - yearDays - static_cast<int32_t>(monthPrime * 30.6001) - 14956;
    int32_t k = (monthPrime == 14 || monthPrime == 15) ? 1 : 0;
    date.tm_mday = day;
    date.tm_mon = monthPrime - 2 - 12 * k;
    date.tm_year = yearPrime + k;
    date.tm_isdst = -1;
    date.tm_wday = 0;
    date.tm_yday = 0;
}

namespace {

// The attribute buffer the caller owns.
constexpr size_t attributeBytes = 256;
constexpr int64_t secondsPerHour = 3600;
constexpr int64_t secondsPerDay = 86400;

struct LocalFields {
    int64_t year;
    int month, day, hour, minute, second;
    int32_t offset;
};

int64_t floorDivide(int64_t value, int64_t by) {
    int64_t quotient = value / by;
    return (value % by != 0 && value < 0) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 to the proleptic Gregorian date.
void civilFromDays(int64_t days, LocalFields& fields) {
    days += 719468;
    int64_t era = floorDivide(days, 146097);
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    fields.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    fields.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    fields.year = yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0);
}

LocalFields localFieldsOf(time_t instant, int32_t offset) {
    LocalFields fields;
    int64_t local = static_cast<int64_t>(instant) + offset;
    int64_t days = floorDivide(local, secondsPerDay);
    int64_t second = local - days * secondsPerDay;
    civilFromDays(days, fields);
    fields.hour = static_cast<int>(second / secondsPerHour);
    fields.minute = static_cast<int>(second / 60 % 60);
    fields.second = static_cast<int>(second % 60);
    fields.offset = offset;
    return fields;
}

// True when localtime's fields for the instant are the plain local fields of
// its offset; the offset is given back.
bool plainLocalTime(time_t instant, int32_t& offset) {
    const struct tm* local = localtime(&instant);
    if (local == nullptr || local->tm_gmtoff % 60 != 0 || local->tm_gmtoff <= -secondsPerDay ||
        local->tm_gmtoff >= secondsPerDay)
        return false;
    offset = static_cast<int32_t>(local->tm_gmtoff);
    LocalFields fields = localFieldsOf(instant, offset);
    return fields.year == local->tm_year + 1900LL && fields.month == local->tm_mon + 1 &&
           fields.day == local->tm_mday && fields.hour == local->tm_hour &&
           fields.minute == local->tm_min && fields.second == local->tm_sec;
}

// ---- UTC instants ----

// timegm follows the leap seconds of the zone's file (a "right/" zone counts
// them), so the plain arithmetic below stands in for it only on UTC days where
// gmtime gives the plain calendar fields at the first and at the last second.
// A zone file puts a leap second only at the end of a month, weeks from the
// next, so such a day holds none, and every second of it is plain. The days
// seen are kept, as the hours above are.
// Both tables belong to the zone TZ named when they were filled. The
// environment does not change during a run, so TZ is looked at no more: the
// tables are emptied at the first use and after refreshZoneCache.
void freshenZoneCaches(EventTimeCache& cache) {
    if (cache.fresh) return;
    for (ZoneHour& slot : cache.zoneHours)
        slot.known = false;
    for (UtcDay& slot : cache.utcDays)
        slot.known = false;
    for (CivilDay& slot : cache.civilDays)
        slot.known = false;
    cache.fresh = true;
}

bool plainUtcTime(time_t instant) {
    struct tm utc;
    if (gmtime_r(&instant, &utc) == nullptr) return false;
    LocalFields fields = localFieldsOf(instant, 0);
    return fields.year == utc.tm_year + 1900LL && fields.month == utc.tm_mon + 1 &&
           fields.day == utc.tm_mday && fields.hour == utc.tm_hour && fields.minute == utc.tm_min &&
           fields.second == utc.tm_sec;
}

// True when every day from first to last is plain.
bool plainUtcDays(EventTimeCache& cache, int64_t first, int64_t last) {
    freshenZoneCaches(cache);
    for (int64_t day = first; day <= last; ++day) {
        UtcDay& slot = cache.utcDays[static_cast<uint64_t>(day) % utcDaySlots];
        if (!slot.known || slot.day != day) {
            time_t dayStart = static_cast<time_t>(day * secondsPerDay);
            slot.day = day;
            slot.known = true;
            slot.plain = plainUtcTime(dayStart) && plainUtcTime(dayStart + secondsPerDay - 1);
        }
        if (!slot.plain) return false;
    }
    return true;
}

// Days since 1970-01-01 to the first day of the month (0 to 11) of the year.
int64_t daysToMonth(int64_t year, int64_t month) {
    return daysFromCivil(year, month + 1, 1);
}

// The fields counted as timegm counts them where no leap second intervenes:
// the month folds into the year, every other field adds on linearly.
int64_t plainInstant(const struct tm& date) {
    int64_t monthYears = floorDivide(date.tm_mon, 12);
    int64_t days = daysToMonth(date.tm_year + 1900LL + monthYears, date.tm_mon - monthYears * 12) +
                   date.tm_mday - 1;
    return days * secondsPerDay + date.tm_hour * secondsPerHour + date.tm_min * 60LL + date.tm_sec;
}

// The start of the fields and the stop length seconds later, as timegm gives
// them, when every day they touch is plain. timegm looks for the fields with
// their seconds held to at most 59 (they are never negative here) and adds the
// rest afterwards, so the span begins that much earlier; the stop fields are
// the start's, normalised, with the duration added: start plus length.
bool plainEventTimes(EventTimeCache& cache, const struct tm& date, int32_t length,
                     EventTimes& times) {
    int64_t start = plainInstant(date);
    int64_t searched = start - (date.tm_sec > 59 ? date.tm_sec - 59 : 0);
    int64_t stop = start + length;
    if (!plainUtcDays(cache, floorDivide(searched, secondsPerDay),
                      floorDivide(stop, secondsPerDay)))
        return false;
    times.start = static_cast<time_t>(start);
    times.stop = static_cast<time_t>(stop);
    return true;
}

// The kept hour of the instant, probing its first and last second when it is
// not kept yet.
const ZoneHour& zoneHourOf(EventTimeCache& cache, time_t instant) {
    freshenZoneCaches(cache);
    int64_t hour = floorDivide(instant, secondsPerHour);
    ZoneHour& slot = cache.zoneHours[static_cast<uint64_t>(hour) % zoneHourSlots];
    if (slot.known && slot.hour == hour) return slot;
    int32_t first = 0, last = 0;
    time_t hourStart = static_cast<time_t>(hour * secondsPerHour);
    slot.hour = hour;
    slot.known = true;
    slot.steady = plainLocalTime(hourStart, first) &&
                  plainLocalTime(hourStart + secondsPerHour - 1, last) && first == last;
    slot.offset = first;
    return slot;
}

// "00" to "99": two digits from one table read.
constexpr std::array<char, 200> makeDigitPairs() {
    std::array<char, 200> pairs{};
    for (int value = 0; value < 100; ++value) {
        pairs[2 * value] = static_cast<char>('0' + value / 10);
        pairs[2 * value + 1] = static_cast<char>('0' + value % 10);
    }
    return pairs;
}
constexpr std::array<char, 200> digitPairs = makeDigitPairs();

// Writes a value of 0 to 99 as two digits.
char* putTwoDigits(char* to, int value) {
    memcpy(to, &digitPairs[2 * value], 2);
    return to + 2;
}

// Writes the format as strftime would for these fields, the year between 1000
// and 9999. False when the format holds a conversion other than %Y %m %d %H %M
// %S %z %%, or would not fit.
bool writeLocalTime(char* buffer, const char* format, const LocalFields& fields) {
    char* to = buffer;
    char* const limit = buffer + attributeBytes - 1; // room for the zero byte
    for (const char* at = format; *at != 0; ++at) {
        if (limit - to < 5) return false; // the widest conversion
        if (*at != '%') {
            *to++ = *at;
            continue;
        }
        ++at;
        switch (*at) {
        case 'Y':
            to = putTwoDigits(to, static_cast<int>(fields.year / 100));
            to = putTwoDigits(to, static_cast<int>(fields.year % 100));
            break;
        case 'm':
            to = putTwoDigits(to, fields.month);
            break;
        case 'd':
            to = putTwoDigits(to, fields.day);
            break;
        case 'H':
            to = putTwoDigits(to, fields.hour);
            break;
        case 'M':
            to = putTwoDigits(to, fields.minute);
            break;
        case 'S':
            to = putTwoDigits(to, fields.second);
            break;
        case 'z': {
            // A zone's offset is under a day, and -o adds at most 12 hours: two
            // digits of hours hold it.
            int32_t minutes = (fields.offset < 0 ? -fields.offset : fields.offset) / 60;
            *to++ = fields.offset < 0 ? '-' : '+';
            to = putTwoDigits(to, minutes / 60);
            to = putTwoDigits(to, minutes % 60);
            break;
        }
        case '%':
            *to++ = '%';
            break;
        default:
            return false;
        }
    }
    *to = 0;
    return true;
}

// The local fields of the instant at the offset, as localFieldsOf gives them.
LocalFields formattedFields(EventTimeCache& cache, time_t instant, int32_t offset) {
    int64_t local = static_cast<int64_t>(instant) + offset;
    int64_t days = floorDivide(local, secondsPerDay);
    CivilDay& civil = cache.civilDays[days & 1];
    LocalFields fields;
    if (!civil.known || civil.days != days) {
        civilFromDays(days, fields);
        civil = CivilDay{days, fields.year, fields.month, fields.day, true};
    }
    fields.year = civil.year;
    fields.month = civil.month;
    fields.day = civil.day;
    int second = static_cast<int>(local - days * secondsPerDay);
    fields.hour = second / 3600;
    fields.minute = second / 60 % 60;
    fields.second = second % 60;
    fields.offset = offset;
    return fields;
}

} // namespace

namespace {

// A build for measurement may leave the plain arithmetic and the kept hours out
// (NIGHTJAR_REFERENCE in CMake), to time them against timegm, localtime and
// strftime.
#ifdef NIGHTJAR_REFERENCE_TIMEGM
constexpr bool plainUtcArithmetic = false;
#else
constexpr bool plainUtcArithmetic = true;
#endif
#ifdef NIGHTJAR_REFERENCE_STRFTIME
constexpr bool keptZoneHours = false;
#else
constexpr bool keptZoneHours = true;
#endif

// The broadcast start fields as a calendar date, the hours of -o added.
struct tm startFields(const uint8_t* startTime, int32_t offsetHours) {
    struct tm date = {};
    mjdToDate((startTime[0] << 8) | startTime[1], date);
    date.tm_hour = decodeBcd(startTime[2]) + offsetHours;
    date.tm_min = decodeBcd(startTime[3]);
    date.tm_sec = decodeBcd(startTime[4]);
    return date;
}

// timegm normalises the fields in place, so the duration adds to a sound date.
EventTimes timegmTimes(struct tm date, const uint8_t* duration) {
    EventTimes times;
    times.start = timegm(&date);
    date.tm_hour += decodeBcd(duration[0]);
    date.tm_min += decodeBcd(duration[1]);
    date.tm_sec += decodeBcd(duration[2]);
    times.stop = timegm(&date);
    return times;
}

} // namespace

EventTimes decodeEventTimes(EventTimeCache& cache, const uint8_t* startTime,
                            const uint8_t* duration, int32_t offsetHours) {
    struct tm date = startFields(startTime, offsetHours);
    int32_t length =
        decodeBcd(duration[0]) * 3600 + decodeBcd(duration[1]) * 60 + decodeBcd(duration[2]);
    EventTimes times;
    if (plainUtcArithmetic && plainEventTimes(cache, date, length, times)) return times;
    return timegmTimes(date, duration);
}

EventTimes decodeEventTimesByTimegm(const uint8_t* startTime, const uint8_t* duration,
                                    int32_t offsetHours) {
    return timegmTimes(startFields(startTime, offsetHours), duration);
}

bool isOutsideDateWindowAt(time_t stop, time_t now) {
    double fromNow = difftime(stop, now);
    return fromNow < -86400.0 || fromNow > 1209600.0;
}

bool isOutsideDateWindow(time_t stop) {
    return isOutsideDateWindowAt(stop, time(nullptr));
}

namespace {

// A BCD byte of two decimal digits whose value lies below the limit.
bool isBcdBelow(uint8_t byte, int32_t limit) {
    return (byte >> 4) <= 9 && (byte & 0x0F) <= 9 && decodeBcd(byte) < limit;
}

} // namespace

// Both tables start with the 3-byte short header and the 40 bits of UTC_time
// (16 bits of MJD, then hours, minutes and seconds in BCD).
bool readBroadcastTime(const uint8_t* section, int32_t length, time_t& utc) {
    ByteView view = viewOf(section, length < 0 ? 0 : static_cast<size_t>(length));
    skipBytes(view, 3);
    const uint8_t* time = takeBytes(view, 5);
    if (time == nullptr) return false;
    if (!isBcdBelow(time[2], 24) || !isBcdBelow(time[3], 60) || !isBcdBelow(time[4], 61))
        return false;
    constexpr uint8_t noDuration[3] = {0, 0, 0};
    utc = decodeEventTimesByTimegm(time, noDuration, 0).start;
    return true;
}

namespace {

// The fields of the instant at the local offset plus the shift, as gmtime
// counts them (with the zone's leap seconds), and that offset; unchanged
// without a shift.
bool shiftLocalTime(time_t instant, int32_t shiftSeconds, struct tm& local) {
    if (shiftSeconds == 0) return true;
    long offset = local.tm_gmtoff + shiftSeconds;
    time_t shifted = instant + offset;
    if (gmtime_r(&shifted, &local) == nullptr) return false;
    local.tm_gmtoff = offset;
    return true;
}

} // namespace

// The local time of the instant in the format, as localtime and strftime give
// it. The hours kept above spare both calls for nearly every instant; in an
// hour whose offset changes, localtime gives the instant's own offset. strftime
// is left only for local times that are not plain fields of an offset (a zone
// that counts leap seconds), for years outside 1000 to 9999 and for formats
// with other conversions.
//
// A shift (-o) moves the offset written with the time as much as the digits,
// so the instant stays the one broadcast: 12:00 UTC shifted by an hour is
// 13:00 +0100.
void formatEventTime(EventTimeCache& cache, char* buffer, const char* format, time_t instant,
                     int32_t shiftSeconds) {
    if (keptZoneHours) {
        const ZoneHour& zone = zoneHourOf(cache, instant);
        int32_t offset = zone.offset;
        if (zone.steady || plainLocalTime(instant, offset)) {
            LocalFields fields = formattedFields(cache, instant, offset + shiftSeconds);
            if (fields.year >= 1000 && fields.year <= 9999 &&
                writeLocalTime(buffer, format, fields))
                return;
        }
    }
    struct tm local {};
    if (localtime_r(&instant, &local) == nullptr || !shiftLocalTime(instant, shiftSeconds, local)) {
        buffer[0] = 0;
        return;
    }
    strftime(buffer, attributeBytes, format, &local);
}

void refreshZoneCache(EventTimeCache& cache) {
    cache.fresh = false;
}
