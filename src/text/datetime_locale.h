// The user's regional settings that decide how a date-time is written and
// read back. Plain data: the platform fills it, the text module uses it.
#pragma once

namespace talvin {

struct DateTimeLocale {
    char shortDate[80];          // picture, e.g. "dd.MM.yyyy", "M/d/yyyy"
    char longTime[80];           // picture, e.g. "HH:mm:ss", "h:mm:ss tt"
    char am[16];                 // text of "tt" before noon, e.g. "AM"
    char pm[16];                 // text of "tt" from noon on, e.g. "PM"
    char monthNames[12][40];     // MMMM
    char monthAbbrev[12][20];    // MMM
    char dayNames[7][40];        // dddd, Sunday first
    char dayAbbrev[7][20];       // ddd, Sunday first
    int  twoDigitYearMax;        // a two-digit year yy reads as the year in
                                 // (twoDigitYearMax-100, twoDigitYearMax]
};

// en-US settings, the fallback when the platform reports nothing usable.
DateTimeLocale DefaultDateTimeLocale();

}  // namespace talvin
