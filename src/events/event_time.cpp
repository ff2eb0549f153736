// Event times: MJD and BCD decoding, the accepted date window around the current
// time and the XMLTV start and stop attributes in the local zone.
#include "events/event_time.h"

#include "driver/run_state.h"

#include <cstdlib>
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

EventTimes decodeEventTimes(const uint8_t* startTime, const uint8_t* duration) {
    struct tm date = {};
    mjdToDate((startTime[0] << 8) | startTime[1], date);
    date.tm_hour = decodeBcd(startTime[2]) + settings.timeOffsetHours;
    date.tm_min = decodeBcd(startTime[3]);
    date.tm_sec = decodeBcd(startTime[4]);
    EventTimes times;
    // timegm normalises the fields in place, so the duration adds to a sound date.
    times.start = timegm(&date);
    date.tm_hour += decodeBcd(duration[0]);
    date.tm_min += decodeBcd(duration[1]);
    date.tm_sec += decodeBcd(duration[2]);
    times.stop = timegm(&date);
    return times;
}

bool isOutsideDateWindowAt(time_t stop, time_t now) {
    double fromNow = difftime(stop, now);
    return fromNow < -86400.0 || fromNow > 1209600.0;
}

bool isOutsideDateWindow(time_t stop) {
    return isOutsideDateWindowAt(stop, time(nullptr));
}

namespace {

// The attribute buffer the caller owns.
constexpr size_t attributeBytes = 256;
constexpr int64_t secondsPerHour = 3600;
constexpr int64_t secondsPerDay = 86400;

// Programmes are written in runs of nearby times, so the local zone's offset
// is kept per hour of UTC. An hour is only kept when the offset holds from its
// first to its last second and the local fields are the plain sum of instant
// and offset (no leap seconds in the zone, whole minutes of offset); all other
// hours, and every instant while the cache cannot follow TZ, take localtime
// and strftime themselves.
struct ZoneHour {
    int64_t hour;   // hours since the epoch
    int32_t offset; // seconds east of UTC
    bool known;     // the slot holds this hour
    bool steady;    // the offset serves every second of the hour
};

constexpr size_t zoneHourSlots = 1024;
ZoneHour zoneHours[zoneHourSlots];

// The TZ text the kept hours belong to; localtime reads TZ at every call, so a
// change of TZ empties the cache.
constexpr size_t zoneNameBytes = 256;
char zoneName[zoneNameBytes];
bool zoneNamed = false;  // TZ was set when the hours were kept
bool zoneCached = false; // the kept hours belong to the current TZ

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

void forgetZoneHours() {
    for (ZoneHour& slot : zoneHours)
        slot.known = false;
}

// Follows TZ as localtime does: the kept hours serve only the zone they came
// from. A TZ text too long to remember leaves the cache unused.
bool zoneCacheUsable() {
    const char* zone = getenv("TZ");
    if (zoneCached && (zone == nullptr ? !zoneNamed : zoneNamed && strcmp(zone, zoneName) == 0))
        return true;
    forgetZoneHours();
    zoneCached = false;
    zoneNamed = zone != nullptr;
    if (zone != nullptr) {
        size_t length = strlen(zone);
        if (length >= zoneNameBytes) return false;
        memcpy(zoneName, zone, length + 1);
    }
    zoneCached = true;
    return true;
}

// The kept hour of the instant, probing its first and last second when it is
// not kept yet.
const ZoneHour& zoneHourOf(time_t instant) {
    int64_t hour = floorDivide(instant, secondsPerHour);
    ZoneHour& slot = zoneHours[static_cast<uint64_t>(hour) % zoneHourSlots];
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

char* putDigits(char* to, int64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        to[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return to + count;
}

// Writes the format as strftime would for these fields. False when the format
// holds a conversion other than %Y %m %d %H %M %S %z %%, or would not fit.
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
            to = putDigits(to, fields.year, 4);
            break;
        case 'm':
            to = putDigits(to, fields.month, 2);
            break;
        case 'd':
            to = putDigits(to, fields.day, 2);
            break;
        case 'H':
            to = putDigits(to, fields.hour, 2);
            break;
        case 'M':
            to = putDigits(to, fields.minute, 2);
            break;
        case 'S':
            to = putDigits(to, fields.second, 2);
            break;
        case 'z': {
            int32_t minutes = (fields.offset < 0 ? -fields.offset : fields.offset) / 60;
            *to++ = fields.offset < 0 ? '-' : '+';
            to = putDigits(to, minutes / 60 * 100 + minutes % 60, 4);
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

} // namespace

// The local time of the instant in the format, as localtime and strftime give
// it; the hours kept above spare both calls for nearly every instant.
void formatEventTime(char* buffer, const char* format, time_t instant) {
    if (zoneCacheUsable()) {
        const ZoneHour& zone = zoneHourOf(instant);
        if (zone.steady) {
            LocalFields fields = localFieldsOf(instant, zone.offset);
            if (fields.year >= 1000 && fields.year <= 9999 &&
                writeLocalTime(buffer, format, fields))
                return;
        }
    }
    const struct tm* local = localtime(&instant);
    if (local == nullptr) {
        buffer[0] = 0;
        return;
    }
    strftime(buffer, attributeBytes, format, local);
}
