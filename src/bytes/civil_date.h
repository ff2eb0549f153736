// SPDX-License-Identifier: GPL-2.0-or-later
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, in plain
// arithmetic: the one such count that the event times and the details share.
#pragma once

#include <cstdint>

// month 1 to 12, day from 1; any year.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    int64_t marchYear = month <= 2 ? year - 1 : year;
    int64_t era = (marchYear >= 0 ? marchYear : marchYear - 399) / 400;
    int64_t yearOfEra = marchYear - era * 400;
    int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(daysFromCivil(2000, 3, 1) == 11017);
static_assert(daysFromCivil(1858, 11, 17) == -40587);
