/*
 * Builds the en-US fallback locale by value, copying literal pictures and names into its
 * fixed-size arrays.
 */
#include "text/datetime_locale.h"

#include <cstring>

namespace talvin {

namespace {

// strncpy adds no NUL when src fills the count, so the last byte is set by hand; size must be at
// least 1.
void Copy(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

}  // namespace

DateTimeLocale DefaultDateTimeLocale() {
    static const char* const MONTHS[12] = {"January", "February", "March",     "April",
                                            "May",     "June",     "July",      "August",
                                            "September", "October", "November", "December"};
    static const char* const MONTHS_SHORT[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // DayOfWeek in the text module gives 0 for Sunday and indexes the copied names directly, so
    // this order must hold.
    static const char* const DAYS[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    static const char* const DAYS_SHORT[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

    DateTimeLocale l;
    std::memset(&l, 0, sizeof l);
    Copy(l.shortDate, sizeof l.shortDate, "M/d/yyyy");
    Copy(l.longTime, sizeof l.longTime, "h:mm:ss tt");
    Copy(l.am, sizeof l.am, "AM");
    Copy(l.pm, sizeof l.pm, "PM");
    for (int i = 0; i < 12; ++i) {
        Copy(l.monthNames[i], sizeof l.monthNames[i], MONTHS[i]);
        Copy(l.monthAbbrev[i], sizeof l.monthAbbrev[i], MONTHS_SHORT[i]);
    }
    for (int i = 0; i < 7; ++i) {
        Copy(l.dayNames[i], sizeof l.dayNames[i], DAYS[i]);
        Copy(l.dayAbbrev[i], sizeof l.dayAbbrev[i], DAYS_SHORT[i]);
    }
    // Makes the two-digit window 1950 to 2049: 49 reads as 2049, 50 as 1950.
    l.twoDigitYearMax = 2049;
    return l;
}

}  // namespace talvin
