// Date-time values and their text in the user's formats.
//
// A date-time is a double counting days since 1899-12-30 00:00, the fraction
// being the time of day (1970-01-01 is 25569.0). The text form is the short
// date picture, then, unless the time of day is 00:00:00, one blank and the
// long time picture, the way Windows pictures read: d dd ddd dddd M MM MMM
// MMMM y yy yyyy h hh H HH m mm s ss t tt, 'quoted literals', and any other
// character as itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/datetime_locale.h"

namespace talvin {

struct DateTimeFields {
    int year = 1899, month = 12, day = 30;     // month 1..12, day 1..31
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days and the time of day as one value: whole days plus
// (h*3600000 + m*60000 + s*1000 + ms) / 86400000.
double EncodeDateTime(const DateTimeFields& f);
// The calendar fields of a value brought to the nearest millisecond.
DateTimeFields DecodeDateTime(double value);

// Writes the text form of `value` into out (at most capacity-1 characters and
// a NUL, never more); returns the length written.
size_t FormatDateTime(double value, const DateTimeLocale& locale, char* out, size_t capacity);
// Formats only the date, or only the time, with the given picture.
size_t FormatPicture(const DateTimeFields& f, const char* picture, const DateTimeLocale& locale,
                     char* out, size_t capacity);

// Reads a text written by FormatDateTime back: the date by the short date
// picture, then, when text follows, the time by the long time picture.
// A two-digit year is read as the year in (twoDigitYearMax-100,
// twoDigitYearMax] that ends in those digits (so is a yyyy year given with
// one or two digits). Numbers take one digit or more, up to two (four for a
// full year); names and AM/PM match without regard to ASCII case; a blank in
// a picture stands for any run of blanks; a day name is read but not checked
// against the date. A field the pictures do not show reads as day 1, month 1,
// year 2000 (a leap year, so that any day and month shown is a valid date),
// and 0 for the hour, minute and second. False when the text does not match
// or names no valid date; *value is then untouched.
bool ParseDateTime(const char* text, const DateTimeLocale& locale, double* value);

// The text round trip of a date-time (write it in the user's formats, read
// it back) for many values under one locale. The pictures are examined once;
// where they hold only numeric fields and literals, each field at most once,
// the result is computed from the fields without any text, else it goes
// through FormatDateTime and ParseDateTime. Both ways give the same double.
class DateTimeRoundTrip {
public:
    // For a single value the text is cheaper than examining the pictures and
    // proving the fast path: `manyValues` false goes straight to the text.
    explicit DateTimeRoundTrip(const DateTimeLocale& locale, bool manyValues = true);
    // The round trip of a value given by its fields (milliseconds 0). When
    // the text does not read back (a picture the reader cannot take apart, a
    // two-digit year that lands on a day its century lacks), the result is
    // EncodeDateTime(f), the value unchanged.
    double operator()(const DateTimeFields& f) const;
    // Always through the text; for tests and for pictures without a fast path.
    double ThroughText(const DateTimeFields& f) const;
    bool HasFastPath() const { return fast_; }

private:
    // The fields as the text would give them back, or false when this value
    // must go through the text after all.
    bool FastFields(const DateTimeFields& f, DateTimeFields* out) const;

    DateTimeLocale locale_;
    bool fast_ = false;
    // What the fast path keeps of each field.
    bool keepDay_ = false, keepMonth_ = false;
    int yearDigits_ = 0;       // 0: year not shown, 2: two-digit rule, 4: full
    bool keepHour_ = false, hour12_ = false, ampm_ = false;
    bool keepMinute_ = false, keepSecond_ = false;
};

}  // namespace talvin
