// SPDX-License-Identifier: GPL-2.0-or-later
// Event times: BCD and MJD decoding, start and stop instants with the hour
// offset, the date window edges and the start and stop attributes under
// several time zones.
#include "events/event_time.h"
#include "helpers/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The time caches of the test file, emptied whenever the zone changes.
EventTimeCache timeCache;

// Days from 1970-01-01 to a proleptic Gregorian date, computed without the C
// library so that the expectations do not share its code.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

time_t utc(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<time_t>(daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                               second);
}

// MJD 40587 is 1970-01-01.
int mjdOf(int year, int month, int day) {
    return static_cast<int>(daysFromCivil(year, month, day) + 40587);
}

uint8_t bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

std::vector<uint8_t> startBytes(int mjd, int hour, int minute, int second) {
    return {static_cast<uint8_t>(mjd >> 8), static_cast<uint8_t>(mjd & 0xFF), bcd(hour),
            bcd(minute), bcd(second)};
}

// Sets TZ for one test and puts the previous zone back afterwards; the
// formatting is told of each change.
struct ZoneScope {
    std::string saved;
    bool hadZone;
    explicit ZoneScope(const char* zone) {
        const char* old = getenv("TZ");
        hadZone = old != nullptr;
        if (hadZone) saved = old;
        setenv("TZ", zone, 1);
        tzset();
        refreshZoneCache(timeCache);
    }
    ~ZoneScope() {
        if (hadZone)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        refreshZoneCache(timeCache);
    }
};

std::string formatted(const char* format, time_t instant) {
    char buffer[256];
    formatEventTime(timeCache, buffer, format, instant, 0);
    return buffer;
}

} // namespace

TEST(DecodeBcd, TakesBothNibblesWithoutValidation) {
    struct Case {
        uint8_t byte;
        int32_t value;
    };
    const std::vector<Case> cases = {{0x00, 0},  {0x09, 9},  {0x10, 10}, {0x12, 12},  {0x59, 59},
                                     {0x99, 99}, {0x5A, 60}, {0x0F, 15}, {0xA0, 100}, {0xFF, 165}};
    for (const Case& c : cases)
        EXPECT_EQ(decodeBcd(c.byte), c.value) << std::hex << +c.byte;
}

TEST(MjdToDate, KnownDates) {
    struct Case {
        int32_t mjd;
        int year, mon, mday; // as struct tm holds them
    };
    const std::vector<Case> cases = {
        {49273, 93, 9, 13},  // 13 October 1993
        {0xB0A2, 82, 8, 6},  // 45218: 6 September 1982
        {51544, 100, 0, 1},  // 1 January 2000 (M' = 14, K = 1)
        {51603, 100, 1, 29}, // 29 February 2000 (M' = 15)
        {51604, 100, 2, 1},  // 1 March 2000
        {15079, 0, 2, 1},    // 1 March 1900, the first date the formulas hold for
        {40587, 70, 0, 1},   // the epoch
        {65535, 138, 3, 22}, // 22 April 2038, the last MJD of the field
        {0, -41, -2, 19},    // below the range: the formulas' own values
    };
    for (const Case& c : cases) {
        struct tm date = {};
        date.tm_hour = 7;
        date.tm_min = 8;
        date.tm_sec = 9;
        date.tm_wday = 5;
        date.tm_yday = 200;
        mjdToDate(c.mjd, date);
        EXPECT_EQ(date.tm_year, c.year) << c.mjd;
        EXPECT_EQ(date.tm_mon, c.mon) << c.mjd;
        EXPECT_EQ(date.tm_mday, c.mday) << c.mjd;
        EXPECT_EQ(date.tm_isdst, -1) << c.mjd;
        EXPECT_EQ(date.tm_wday, 0) << c.mjd;
        EXPECT_EQ(date.tm_yday, 0) << c.mjd;
        EXPECT_EQ(date.tm_hour, 7) << c.mjd;
        EXPECT_EQ(date.tm_min, 8) << c.mjd;
        EXPECT_EQ(date.tm_sec, 9) << c.mjd;
    }
}

// Over the whole range where the formulas hold, every MJD gives the calendar
// date of its day.
TEST(MjdToDate, MatchesTheCalendarFrom1900To2038) {
    int mismatches = 0;
    for (int32_t mjd = 15079; mjd <= 65535; ++mjd) {
        struct tm date = {};
        mjdToDate(mjd, date);
        int year = date.tm_year + 1900, month = date.tm_mon + 1;
        if (mjdOf(year, month, date.tm_mday) != mjd || month < 1 || month > 12 ||
            date.tm_mday < 1 || date.tm_mday > 31) {
            if (++mismatches < 5) ADD_FAILURE() << "MJD " << mjd;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(DecodeEventTimes, StartAndStopInstants) {
    struct Case {
        const char* name;
        std::vector<uint8_t> start;
        std::vector<uint8_t> duration;
        int offsetHours;
        time_t expectedStart;
        time_t expectedStop;
    };
    const int mjd2024Jan31 = mjdOf(2024, 1, 31);
    const int mjd2023Dec31 = mjdOf(2023, 12, 31);
    const int mjd2024Mar01 = mjdOf(2024, 3, 1);
    const int mjd2000Feb28 = mjdOf(2000, 2, 28);
    const std::vector<Case> cases = {
        {"example", {0xC0, 0x79, 0x12, 0x45, 0x00}, {0x01, 0x45, 0x30}, 0, 750516300, 750522630},
        {"over midnight",
         startBytes(mjd2024Jan31, 23, 30, 0),
         {0x01, 0x00, 0x00},
         0,
         utc(2024, 1, 31, 23, 30, 0),
         utc(2024, 2, 1, 0, 30, 0)},
        {"over the year's end",
         startBytes(mjd2023Dec31, 23, 59, 59),
         {0x00, 0x00, 0x01},
         0,
         utc(2023, 12, 31, 23, 59, 59),
         utc(2024, 1, 1, 0, 0, 0)},
        {"into a leap day",
         startBytes(mjd2000Feb28, 23, 0, 0),
         {0x02, 0x00, 0x00},
         0,
         utc(2000, 2, 28, 23, 0, 0),
         utc(2000, 2, 29, 1, 0, 0)},
        {"offset +2 moves into the next month",
         startBytes(mjd2024Jan31, 23, 0, 0),
         {0x00, 0x30, 0x00},
         2,
         utc(2024, 2, 1, 1, 0, 0),
         utc(2024, 2, 1, 1, 30, 0)},
        {"offset -12 moves into the month before",
         startBytes(mjd2024Mar01, 5, 0, 0),
         {0x01, 0x00, 0x00},
         -12,
         utc(2024, 2, 29, 17, 0, 0),
         utc(2024, 2, 29, 18, 0, 0)},
        {"offset +12",
         startBytes(mjd2023Dec31, 12, 0, 0),
         {0x00, 0x00, 0x00},
         12,
         utc(2024, 1, 1, 0, 0, 0),
         utc(2024, 1, 1, 0, 0, 0)},
        {"minutes byte 0x5A carries into the hour",
         {static_cast<uint8_t>(49273 >> 8), static_cast<uint8_t>(49273 & 0xFF), 0x12, 0x5A, 0x00},
         {0x00, 0x5A, 0x00},
         0,
         utc(1993, 10, 13, 13, 0, 0),
         utc(1993, 10, 13, 14, 0, 0)},
        {"zero duration", startBytes(51544, 0, 0, 0), {0, 0, 0}, 0, 946684800, 946684800},
        {"all ones",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF},
         0,
         utc(2038, 4, 28, 23, 47, 45),
         utc(2038, 4, 28, 23, 47, 45) + 165 * 3600 + 165 * 60 + 165},
        // Below 1 March 1900 the formulas are off: MJD 0 (17 November 1858)
        // comes out as day 19 of month -2 of year -41, which normalises to
        // 19 November 1858.
        {"MJD 0 normalises",
         {0x00, 0x00, 0x00, 0x00, 0x00},
         {0, 0, 0},
         0,
         utc(1858, 11, 19, 0, 0, 0),
         utc(1858, 11, 19, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EventTimes times =
            decodeEventTimes(timeCache, c.start.data(), c.duration.data(), c.offsetHours);
        EXPECT_EQ(times.start, c.expectedStart) << c.name;
        EXPECT_EQ(times.stop, c.expectedStop) << c.name;
    }
}

// The decoding reads only the UTC fields: the local zone never moves an instant.
TEST(DecodeEventTimes, DoesNotDependOnTheLocalZone) {
    ZoneScope zone("Europe/Berlin");
    const uint8_t start[] = {0xC0, 0x79, 0x12, 0x45, 0x00};
    const uint8_t duration[] = {0x01, 0x45, 0x30};
    EventTimes times = decodeEventTimes(timeCache, start, duration, 0);
    EXPECT_EQ(times.start, 750516300);
    EXPECT_EQ(times.stop, 750522630);
}

TEST(DateWindow, EdgesAreInside) {
    const time_t now = utc(2024, 6, 1, 12, 0, 0);
    struct Case {
        time_t stop;
        bool outside;
    };
    const std::vector<Case> cases = {
        {now, false},
        {now - 86400, false},
        {now - 86401, true},
        {now + 1209600, false},
        {now + 1209601, true},
        {now - 10 * 86400, true},
        {now + 30 * 86400, true},
        {now + 7 * 86400, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOutsideDateWindowAt(c.stop, now), c.outside) << (c.stop - now);
}

TEST(DateWindow, AllOnesStartLiesOutsideWhenFarAhead) {
    const uint8_t start[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t duration[] = {0x00, 0x00, 0x00};
    EventTimes times = decodeEventTimes(timeCache, start, duration, 0);
    EXPECT_TRUE(isOutsideDateWindowAt(times.stop, times.stop - 1209601));
    EXPECT_FALSE(isOutsideDateWindowAt(times.stop, times.stop - 1209600));
}

TEST(DateWindow, UsesTheClock) {
    time_t now = time(nullptr);
    EXPECT_FALSE(isOutsideDateWindow(now + 3600));
    EXPECT_FALSE(isOutsideDateWindow(now - 3600));
    EXPECT_TRUE(isOutsideDateWindow(now + 30 * 86400));
    EXPECT_TRUE(isOutsideDateWindow(now - 3 * 86400));
}

TEST(FormatEventTime, AttributesUnderSeveralZones) {
    struct Case {
        const char* zone;
        time_t instant;
        const char* start;
    };
    const std::vector<Case> cases = {
        {"UTC", 750516300, "start=\"19931013124500 +0000\""},
        // 13 October 1993: Berlin had left summer time on 26 September.
        {"Europe/Berlin", 750516300, "start=\"19931013134500 +0100\""},
        {"Europe/Berlin", utc(2024, 7, 1, 12, 0, 0), "start=\"20240701140000 +0200\""},
        {"Europe/Berlin", utc(2024, 1, 15, 12, 0, 0), "start=\"20240115130000 +0100\""},
        {"Europe/Berlin", utc(2024, 7, 1, 23, 30, 0), "start=\"20240702013000 +0200\""},
        {"Europe/Berlin", utc(2024, 12, 31, 23, 0, 0), "start=\"20250101000000 +0100\""},
        // The change to summer time at 01:00 UTC on 31 March 2024, and back at
        // 01:00 UTC on 27 October 2024.
        {"Europe/Berlin", utc(2024, 3, 31, 0, 59, 59), "start=\"20240331015959 +0100\""},
        {"Europe/Berlin", utc(2024, 3, 31, 1, 0, 0), "start=\"20240331030000 +0200\""},
        {"Europe/Berlin", utc(2024, 10, 27, 0, 59, 59), "start=\"20241027025959 +0200\""},
        {"Europe/Berlin", utc(2024, 10, 27, 1, 0, 0), "start=\"20241027020000 +0100\""},
        {"America/New_York", utc(2024, 1, 1, 3, 0, 0), "start=\"20231231220000 -0500\""},
        {"Asia/Kolkata", utc(2024, 1, 1, 0, 0, 0), "start=\"20240101053000 +0530\""},
        {"UTC", utc(2038, 4, 28, 23, 47, 45), "start=\"20380428234745 +0000\""},
    };
    for (const Case& c : cases) {
        ZoneScope zone(c.zone);
        EXPECT_EQ(formatted(startTimeFormat, c.instant), c.start) << c.zone << " " << c.instant;
        std::string stop = std::string("stop") + (c.start + 5);
        EXPECT_EQ(formatted(stopTimeFormat, c.instant), stop) << c.zone << " " << c.instant;
    }
}

// The same instant written again after the zone changed shows the new zone.
TEST(FormatEventTime, FollowsAChangeOfZone) {
    const time_t instant = utc(2024, 7, 1, 12, 0, 0);
    {
        ZoneScope zone("UTC");
        EXPECT_EQ(formatted(startTimeFormat, instant), "start=\"20240701120000 +0000\"");
    }
    {
        ZoneScope zone("Europe/Berlin");
        EXPECT_EQ(formatted(startTimeFormat, instant), "start=\"20240701140000 +0200\"");
    }
    {
        ZoneScope zone("UTC");
        EXPECT_EQ(formatted(startTimeFormat, instant), "start=\"20240701120000 +0000\"");
    }
}

// A run of programmes over a week, formatted one after the other, agrees with
// the C library's own broken-down local time for every instant.
TEST(FormatEventTime, AgreesWithLocalTimeOverAWeekOfInstants) {
    ZoneScope zone("Europe/Berlin");
    const time_t first = utc(2024, 10, 24, 0, 0, 0);
    for (time_t instant = first; instant < first + 7 * 86400; instant += 599) {
        struct tm local;
        localtime_r(&instant, &local);
        char expected[256];
        strftime(expected, sizeof expected, stopTimeFormat, &local);
        ASSERT_EQ(formatted(stopTimeFormat, instant), expected) << instant;
    }
}

namespace {

std::string libraryFormatted(const char* format, time_t instant) {
    struct tm local;
    localtime_r(&instant, &local);
    char expected[256];
    strftime(expected, sizeof expected, format, &local);
    return expected;
}

} // namespace

// Zones with offsets of odd minutes, half-hour summer time, summer time below
// standard time, offsets of odd seconds in their early years, POSIX rules and
// the system's own zone: every attribute agrees with localtime and strftime,
// over 1900 to 2040 in coarse steps and over one year in fine steps.
TEST(FormatEventTime, AgreesWithLocalTimeInManyZones) {
    const char* const zones[] = {"UTC",
                                 "Europe/Berlin",
                                 "Asia/Kathmandu",
                                 "Australia/Lord_Howe",
                                 "America/St_Johns",
                                 "Europe/Dublin",
                                 "Pacific/Chatham",
                                 "Europe/Amsterdam",
                                 "Africa/Monrovia",
                                 "EST5EDT,M3.2.0,M11.1.0",
                                 "<+0330>-3:30",
                                 ""};
    const time_t from1900 = utc(1900, 1, 1, 0, 0, 0);
    const time_t to2040 = utc(2040, 1, 1, 0, 0, 0);
    const time_t year2024 = utc(2024, 1, 1, 0, 0, 0);
    for (const char* name : zones) {
        ZoneScope zone(name);
        int mismatches = 0;
        auto check = [&](time_t instant) {
            std::string got = formatted(startTimeFormat, instant);
            std::string expected = libraryFormatted(startTimeFormat, instant);
            if (got != expected && ++mismatches < 5)
                ADD_FAILURE() << name << " " << instant << ": " << got << " != " << expected;
        };
        for (time_t instant = from1900; instant < to2040; instant += 3 * 86400 + 3607)
            check(instant);
        for (time_t instant = year2024; instant < year2024 + 366 * 86400; instant += 1201)
            check(instant);
        EXPECT_EQ(mismatches, 0) << name;
    }
}

namespace {

bool hasZoneFile(const char* name) {
    std::string path = std::string("/usr/share/zoneinfo/") + name;
    FILE* file = fopen(path.c_str(), "rb");
    if (file != nullptr) fclose(file);
    return file != nullptr;
}

} // namespace

// Instants in random order, from the first MJD to past the last one, so that
// neither the hours nor the days kept by the formatting are met in turn; and
// every second around each change of offset in zones whose summer time moves
// the clock by an hour, by half an hour and by odd minutes. The "right/" zones,
// which count leap seconds, are formatted as the library formats them too.
TEST(FormatEventTime, AgreesWithLocalTimeInRandomOrderAndAroundEveryChange) {
    std::vector<const char*> zones = {"UTC",
                                      "Europe/Berlin",
                                      "America/New_York",
                                      "Australia/Lord_Howe",
                                      "Pacific/Chatham",
                                      "Asia/Kathmandu",
                                      "America/St_Johns",
                                      "EST5EDT,M3.2.0,M11.1.0"};
    for (const char* name : {"right/UTC", "right/Europe/London", "right/Europe/Berlin"})
        if (hasZoneFile(name)) zones.push_back(name);
    const time_t firstMjd = utc(1858, 11, 17, 0, 0, 0);
    const time_t pastLastMjd = utc(2038, 5, 1, 0, 0, 0);
    uint64_t seed = 99;
    auto nextInstant = [&] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return firstMjd +
               static_cast<time_t>((seed >> 11) % static_cast<uint64_t>(pastLastMjd - firstMjd));
    };
    for (const char* name : zones) {
        ZoneScope zone(name);
        int mismatches = 0;
        auto check = [&](time_t instant) {
            for (const char* format : {startTimeFormat, stopTimeFormat}) {
                std::string got = formatted(format, instant);
                std::string expected = libraryFormatted(format, instant);
                if (got != expected && ++mismatches < 5)
                    ADD_FAILURE() << name << " " << instant << ": " << got << " != " << expected;
            }
        };
        for (int round = 0; round < 20000; ++round)
            check(nextInstant());
        // Each change of offset from 1970 to 2038, found day by day and then
        // to its second.
        auto offsetAt = [](time_t instant) {
            struct tm local;
            localtime_r(&instant, &local);
            return local.tm_gmtoff;
        };
        const time_t to2038 = utc(2038, 1, 1, 0, 0, 0);
        for (time_t day = utc(1970, 1, 1, 0, 0, 0); day < to2038; day += 86400) {
            if (offsetAt(day) == offsetAt(day + 86400)) continue;
            time_t low = day, high = day + 86400; // the change lies in (low, high]
            while (high - low > 1) {
                time_t middle = low + (high - low) / 2;
                (offsetAt(middle) == offsetAt(low) ? low : high) = middle;
            }
            for (time_t instant = high - 120; instant <= high + 120; ++instant)
                check(instant);
            for (time_t instant = high - 3 * 3600; instant <= high + 3 * 3600; instant += 61)
                check(instant);
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

// A format with other conversions, or none, is written as strftime writes it.
namespace {

// The digits of an attribute as plain seconds, and its offset.
struct WrittenTime {
    long long digits;
    int offset;
};

WrittenTime writtenTime(const std::string& attribute) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zoneHours = 0,
        zoneMinutes = 0;
    char sign = '+';
    sscanf(attribute.c_str(), "start=\"%4d%2d%2d%2d%2d%2d %c%2d%2d\"", &year, &month, &day, &hour,
           &minute, &second, &sign, &zoneHours, &zoneMinutes);
    WrittenTime written;
    written.digits = static_cast<long long>(utc(year, month, day, hour, minute, second));
    written.offset = (zoneHours * 3600 + zoneMinutes * 60) * (sign == '-' ? -1 : 1);
    return written;
}

std::string shifted(time_t instant, int32_t shiftSeconds) {
    char buffer[256];
    formatEventTime(timeCache, buffer, startTimeFormat, instant, shiftSeconds);
    return buffer;
}

} // namespace

// A shift (-o) moves the digits and the offset written beside them alike: the
// moment written is the one broadcast, in zones with summer time, odd offsets
// and leap seconds, and around the changes of offset.
TEST(FormatEventTime, AShiftKeepsTheMoment) {
    std::vector<const char*> zones = {
        "UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Pacific/Kiritimati",
        ""};
    if (hasZoneFile("right/Europe/Berlin")) zones.push_back("right/Europe/Berlin");
    const time_t start = utc(2024, 3, 30, 0, 0, 0); // Berlin's summer time begins the next day
    for (const char* name : zones) {
        ZoneScope zone(name);
        int mismatches = 0;
        for (time_t instant = start; instant < start + 3 * 86400; instant += 1799) {
            WrittenTime plain = writtenTime(shifted(instant, 0));
            for (int hours = -12; hours <= 12; hours += 5) {
                WrittenTime moved = writtenTime(shifted(instant, hours * 3600));
                bool same = moved.offset == plain.offset + hours * 3600 &&
                            moved.digits - moved.offset == plain.digits - plain.offset;
                if (!same && ++mismatches < 5)
                    ADD_FAILURE() << name << " " << instant << " " << hours << ": "
                                  << shifted(instant, hours * 3600) << " against "
                                  << shifted(instant, 0);
            }
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST(FormatEventTime, OtherFormatsAsTheLibraryWritesThem) {
    ZoneScope zone("Europe/Berlin");
    const time_t instant = utc(2024, 7, 1, 12, 34, 56);
    for (const char* format : {"plain text", "%% %Y-%m-%d %H:%M:%S %z", "%a %Z %j", "%s", ""})
        EXPECT_EQ(formatted(format, instant), libraryFormatted(format, instant)) << format;
}

// Random fields (any byte, BCD or not), every hour offset, in zones without
// leap seconds and in the "right/" zones that count them, where the instants
// move by the leap seconds since 1972: start and stop are timegm's. The days
// around the first leap second, at the end of 30 June 1972, are covered
// densely, with seconds and durations that carry over midnight.
TEST(DecodeEventTimes, AgreesWithTimegmInZonesWithAndWithoutLeapSeconds) {
    std::vector<const char*> zones = {"UTC", "Europe/Berlin", "", "EST5EDT,M3.2.0,M11.1.0"};
    for (const char* name : {"right/UTC", "right/Europe/London"})
        if (hasZoneFile(name)) zones.push_back(name);
    const int leapDay = mjdOf(1972, 6, 30);
    uint32_t seed = 12345;
    auto nextByte = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    for (const char* name : zones) {
        ZoneScope zone(name);
        int mismatches = 0;
        int offset = 0;
        auto check = [&](const uint8_t* start, const uint8_t* duration) {
            EventTimes expected = decodeEventTimesByTimegm(start, duration, offset);
            EventTimes got = decodeEventTimes(timeCache, start, duration, offset);
            if ((got.start != expected.start || got.stop != expected.stop) && ++mismatches < 5)
                ADD_FAILURE() << name << " offset " << offset << " mjd "
                              << ((start[0] << 8) | start[1]) << ": " << got.start << "/"
                              << got.stop << " != " << expected.start << "/" << expected.stop;
        };
        for (offset = -12; offset <= 12; offset += 3) {
            for (int round = 0; round < 4000; ++round) {
                uint8_t start[5], duration[3];
                for (uint8_t& byte : start)
                    byte = nextByte();
                for (uint8_t& byte : duration)
                    byte = nextByte();
                check(start, duration);
            }
            for (int mjd = leapDay - 2; mjd <= leapDay + 2; ++mjd)
                for (int hour : {0, 12, 22, 23, 0x99})
                    for (int second : {0, 0x58, 0x59, 0x99, 0xFF})
                        for (int length : {0, 1, 0x59, 0xFF}) {
                            const uint8_t start[] = {
                                static_cast<uint8_t>(mjd >> 8), static_cast<uint8_t>(mjd & 0xFF),
                                bcd(hour % 100), 0x59, static_cast<uint8_t>(second)};
                            const uint8_t duration[] = {0x00, 0x00, static_cast<uint8_t>(length)};
                            check(start, duration);
                        }
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

// A zone named by a TZ text longer than any name kept so far is formatted as
// localtime and strftime write it.
TEST(FormatEventTime, ALongZoneTextAgreesWithLocalTime) {
    std::string name = ":/usr/share/zoneinfo/";
    for (int i = 0; i < 200; ++i)
        name += "./";
    name += "Europe/Berlin";
    ZoneScope zone(name.c_str());
    const time_t year2024 = utc(2024, 1, 1, 0, 0, 0);
    int mismatches = 0;
    for (time_t instant = year2024; instant < year2024 + 366 * 86400; instant += 7207) {
        if (formatted(startTimeFormat, instant) != libraryFormatted(startTimeFormat, instant) &&
            ++mismatches < 5)
            ADD_FAILURE() << instant;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(formatted(startTimeFormat, utc(2024, 7, 1, 12, 0, 0)),
              "start=\"20240701140000 +0200\"");
}

namespace {

struct BroadcastTimeCase {
    const char* name;
    Bytes section;
    bool read;
    time_t utc;
};

} // namespace

// The UTC_time of the TDT and the TOT, the recording's own clock; BCD fields
// that hold no time of day give none.
TEST(BroadcastTime, TimeTablesGiveTheirUtcTime) {
    const time_t instant = 1548158400; // 2019-01-22 12:00:00 UTC
    Bytes badHour = tdtSection(instant);
    badHour[5] = 0x24;
    Bytes badMinute = tdtSection(instant);
    badMinute[6] = 0x60;
    Bytes badDigit = tdtSection(instant);
    badDigit[7] = 0x0A;
    Bytes leapSecond = tdtSection(instant);
    leapSecond[7] = 0x60;
    Bytes cut = tdtSection(instant);
    cut.pop_back();
    const std::vector<BroadcastTimeCase> cases = {
        {"TDT", tdtSection(instant), true, instant},
        {"TOT", totSection(instant + 59), true, instant + 59},
        {"the last second of a day", tdtSection(instant + 43199), true, instant + 43199},
        {"a leap second", leapSecond, true, instant + 60},
        {"hour 24", badHour, false, 0},
        {"minute 60", badMinute, false, 0},
        {"a digit of 10", badDigit, false, 0},
        {"cut before its last byte", cut, false, 0},
    };
    for (const BroadcastTimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // In a block of exactly its size, so that a read past it is caught.
        std::vector<uint8_t> block(c.section);
        time_t utc = 0;
        EXPECT_EQ(readBroadcastTime(block.data(), static_cast<int32_t>(block.size()), utc), c.read);
        if (c.read) {
            EXPECT_EQ(utc, c.utc);
        }
    }
}
