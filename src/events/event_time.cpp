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

void formatEventTime(char* buffer, const char* format, time_t instant) {
    strftime(buffer, 256, format, localtime(&instant));
}
