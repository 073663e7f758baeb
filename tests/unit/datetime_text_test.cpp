/*
 * Checks the conversion between a date value, a double counting days with the time as a fraction,
 * and calendar fields, and the writing and reading of such values by the date and time pictures of
 * a locale. The encoding tests come first because the later groups build their inputs and expected
 * results with the same functions. The round trip tests then join writing and reading, and hold
 * the shortcut that skips the text to the result of going through it. Each test builds its own
 * locales, so the order of the tests does not matter.
 */
#include "text/datetime_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace talvin {
namespace {

// Starts from the default locale and replaces only the two pictures and the end of the two-digit
// year window, so month names, day names and AM/PM stay English. The default of 2049 makes
// two-digit years mean 1950 to 2049. The pictures are copied without a length check and must fit
// the arrays of the locale.
DateTimeLocale Locale(const char* shortDate, const char* longTime, int twoDigitYearMax = 2049) {
    DateTimeLocale l = DefaultDateTimeLocale();
    std::strcpy(l.shortDate, shortDate);
    std::strcpy(l.longTime, longTime);
    l.twoDigitYearMax = twoDigitYearMax;
    return l;
}

DateTimeFields Fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    DateTimeFields f;
    f.year = y;
    f.month = mo;
    f.day = d;
    f.hour = h;
    f.minute = mi;
    f.second = s;
    f.millisecond = ms;
    return f;
}

// Checks along the way that the returned length equals the length of the stored string, that is,
// the NUL is written but not counted.
std::string Text(double value, const DateTimeLocale& l) {
    char buf[512];
    const size_t n = FormatDateTime(value, l, buf, sizeof buf);
    EXPECT_EQ(n, std::strlen(buf));
    return buf;
}

// Puts all seven fields into one string, so that a single comparison covers them and a failure
// shows both dates in readable form.
std::string FieldsText(const DateTimeFields& f) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.millisecond);
    return buf;
}

// Fields of a Unix time computed with integers only, independent of the
// floating-point decoding under test.
DateTimeFields FromUnix(uint32_t unix) {
    // 25569 is the value of 1970-01-01. The decoder only gets a whole day number here, and the
    // time of day comes from the integer remainder. For example, 1088683200 is 12600 days and
    // 43200 seconds, which gives day 38169, 2004-07-01, at 12:00:00.
    DateTimeFields f = DecodeDateTime(25569.0 + static_cast<double>(unix / 86400));
    const uint32_t tod = unix % 86400;
    f.hour = static_cast<int>(tod / 3600);
    f.minute = static_cast<int>(tod / 60 % 60);
    f.second = static_cast<int>(tod % 60);
    return f;
}

// --- values -------------------------------------------------------------------

TEST(DateTimeValue, FixedPointsEncode) {
    // Day 0 is 1899-12-30, and a time of day is the fraction of the day that has passed, so noon
    // adds 0.5.
    EXPECT_EQ(EncodeDateTime(Fields(1899, 12, 30)), 0.0);
    EXPECT_EQ(EncodeDateTime(Fields(1970, 1, 1)), 25569.0);
    EXPECT_EQ(EncodeDateTime(Fields(1980, 1, 1)), 29221.0);
    EXPECT_EQ(EncodeDateTime(Fields(2004, 7, 1, 12)), 38169.5);
    EXPECT_EQ(EncodeDateTime(Fields(2100, 1, 1)), 73051.0);
    // 1900-01-01 is day 2, and 31 days of January plus 28 of February lead to 61. With a leap day
    // it would be 62.
    EXPECT_EQ(EncodeDateTime(Fields(1900, 3, 1)), 61.0);   // 1900 is no leap year
    EXPECT_EQ(EncodeDateTime(Fields(2000, 3, 1)), 36586.0);  // 2000 is one
    // This moment is 2147483648 seconds after 1970, one more than a signed 32-bit integer holds:
    // 24855 whole days and 11648 seconds, which are 3:14:08.
    EXPECT_EQ(EncodeDateTime(Fields(2038, 1, 19, 3, 14, 8)),
              25569.0 + 24855.0 + (3 * 3600000.0 + 14 * 60000.0 + 8000.0) / 86400000.0);
}

// A day has 86400000 ms, and the value is rounded to the nearest one before it is split into
// fields. 86399999.4 ms therefore stays at 23:59:59.999, while 86399999.6 ms becomes a full day
// and moves the date. The 1e-12 of a day taken off one second is less than a ten-thousandth of a
// millisecond and must not show as 0.999.
TEST(DateTimeValue, DecodeRoundsToTheMillisecond) {
    struct Case {
        double value;
        DateTimeFields want;
    } cases[] = {
        {38169.5, Fields(2004, 7, 1, 12)},
        {25569.0, Fields(1970, 1, 1)},
        {0.0, Fields(1899, 12, 30)},
        {73051.0 - 0.4 / 86400000.0, Fields(2100, 1, 1)},   // just below: rounds up
        // 23:59:59.9996 carries into the next day instead of showing 24:00.
        {38169.0 + 86399999.6 / 86400000.0, Fields(2004, 7, 2)},
        {38169.0 + 86399999.4 / 86400000.0, Fields(2004, 7, 1, 23, 59, 59, 999)},
        {38169.0 + 1.0 / 86400.0 - 1e-12, Fields(2004, 7, 1, 0, 0, 1)},
        {60.0, Fields(1900, 2, 28)},
        {36585.0, Fields(2000, 2, 29)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldsText(DecodeDateTime(c.value)), FieldsText(c.want)) << c.value;
}

TEST(DateTimeValue, DecodeInvertsEncodeOverTheRange) {
    // Every day 1900..2200 at a time of day that moves through all hours and
    // millisecond values.
    const int first = static_cast<int>(EncodeDateTime(Fields(1900, 1, 1)));
    const int last = static_cast<int>(EncodeDateTime(Fields(2200, 12, 31)));
    for (int day = first; day <= last; ++day) {
        DateTimeFields f = DecodeDateTime(day);
        // Whole day numbers are exact in a double, so this compares without tolerance. The decoded
        // date is kept, and the lines below add a time of day to it.
        ASSERT_EQ(EncodeDateTime(f), static_cast<double>(day));
        // Derives the time from the day number, which keeps it in range and the test repeatable.
        // Day 38169 gets 09:09:36.169. A fraction like this is usually not exact in binary, so the
        // comparison below relies on the decoder rounding to the millisecond.
        f.hour = day % 24;
        f.minute = day % 60;
        f.second = (day / 60) % 60;
        f.millisecond = day % 1000;
        ASSERT_EQ(FieldsText(DecodeDateTime(EncodeDateTime(f))), FieldsText(f)) << day;
    }
}

// Covers negative, huge, infinite and NaN values. The test asks only that both calls return, and
// makes no statement about the text or fields they give.
TEST(DateTimeValue, OddValuesDoNotCrash) {
    const double odd[] = {-1.5, -1e300, 1e300, NAN, INFINITY, -INFINITY, 1e7};
    const DateTimeLocale l = DefaultDateTimeLocale();
    for (double v : odd) {
        char buf[64];
        FormatDateTime(v, l, buf, sizeof buf);
        DecodeDateTime(v);
    }
}

// --- writing ------------------------------------------------------------------

TEST(DateTimeFormat, Pictures) {
    // The expected text is the date, a space and the time. The time is left out when hour, minute
    // and second are all 0, whatever the milliseconds: 400 ms past midnight still gives the date
    // alone. The decision rests on the value and not on what the picture shows, so one second past
    // midnight under HH:mm is written as 00:00.
    struct Case {
        const char* shortDate;
        const char* longTime;
        DateTimeFields f;
        const char* want;
    } cases[] = {
        {"dd.MM.yyyy", "HH:mm:ss", Fields(2004, 7, 1, 12), "01.07.2004 12:00:00"},
        {"dd.MM.yyyy", "HH:mm:ss", Fields(2024, 3, 5, 9, 7, 3), "05.03.2024 09:07:03"},
        {"dd.MM.yyyy", "HH:mm:ss", Fields(2024, 12, 31, 23, 59, 59), "31.12.2024 23:59:59"},
        {"M/d/yyyy", "h:mm:ss tt", Fields(2004, 7, 1, 12), "7/1/2004 12:00:00 PM"},
        {"M/d/yyyy", "h:mm:ss tt", Fields(2004, 7, 1, 0, 30, 5), "7/1/2004 12:30:05 AM"},
        {"M/d/yyyy", "h:mm:ss tt", Fields(2004, 11, 21, 13, 5, 9), "11/21/2004 1:05:09 PM"},
        {"M/d/yyyy", "hh:mm:ss t", Fields(2004, 11, 21, 13, 5, 9), "11/21/2004 01:05:09 P"},
        {"d.M.yyyy", "HH:mm:ss", Fields(2024, 3, 5, 9, 7, 3), "5.3.2024 09:07:03"},
        {"yyyy-MM-dd", "H:mm", Fields(2024, 12, 25, 7, 5, 59), "2024-12-25 7:05"},
        {"yyyy-MM-dd", "H:m:s", Fields(2024, 12, 25, 7, 5, 9), "2024-12-25 7:5:9"},
        {"dd.MM.yy", "HH:mm:ss", Fields(2005, 1, 2, 0, 0, 1), "02.01.05 00:00:01"},
        {"M/d/yy", "h:mm tt", Fields(1999, 12, 31, 23, 59), "12/31/99 11:59 PM"},
        {"d.M.y", "H", Fields(2005, 1, 2, 5), "2.1.5 5"},
        {"yyyyy", "HH", Fields(2005, 1, 2, 5), "2005 05"},   // five y: the full year
        {"gg yyyy", "HH", Fields(2005, 1, 2, 5), " 2005 05"},  // the era writes nothing
        // Quoted literals: field letters inside quotes, '' as a quote.
        {"yyyy'y'MM'M'dd", "HH'h'mm", Fields(2004, 7, 1, 9, 7), "2004y07M01 09h07"},
        {"dd.MM.yyyy", "hh 'o''clock' tt", Fields(2004, 7, 1, 21), "01.07.2004 09 o'clock PM"},
        {"'d''M'", "''", Fields(2004, 7, 1, 21), "d'M '"},
        {"'unterminated d", "H", Fields(2004, 7, 1, 21), "unterminated d 21"},
        // Names.
        {"dd MMM yyyy", "HH:mm", Fields(2004, 7, 1, 12), "01 Jul 2004 12:00"},
        {"dddd, MMMM d, yyyy", "HH:mm", Fields(2004, 7, 1, 12), "Thursday, July 1, 2004 12:00"},
        {"ddd dd.MM.yyyy", "HH:mm", Fields(2024, 3, 5, 12), "Tue 05.03.2024 12:00"},
        {"ddddd d", "HH:mm", Fields(1899, 12, 30, 12), "Saturday 30 12:00"},
        // Midnight: the date alone.
        {"dd.MM.yyyy", "HH:mm:ss", Fields(2004, 7, 1), "01.07.2004"},
        {"M/d/yyyy", "h:mm:ss tt", Fields(1980, 1, 1), "1/1/1980"},
        {"dd.MM.yyyy", "HH:mm", Fields(2004, 7, 1, 0, 0, 1), "01.07.2004 00:00"},
        {"dd.MM.yyyy", "HH:mm:ss", Fields(2004, 7, 1, 0, 0, 0, 400), "01.07.2004"},
    };
    for (const Case& c : cases) {
        const DateTimeLocale l = Locale(c.shortDate, c.longTime);
        EXPECT_EQ(Text(EncodeDateTime(c.f), l), c.want) << c.shortDate << " | " << c.longTime;
    }
}

// Names may hold bytes above 0x7F, which are negative where char is signed. They must pass through
// the writer unchanged and be matched again by the reader.
TEST(DateTimeFormat, EightBitNames) {
    DateTimeLocale l = Locale("d MMMM yyyy", "HH:mm:ss");
    std::strcpy(l.monthNames[0], "\xFF\xED\xE2\xE0\xF0\xFF");   // "января" (of January)
    EXPECT_EQ(Text(EncodeDateTime(Fields(2024, 1, 9)), l), "9 \xFF\xED\xE2\xE0\xF0\xFF 2024");
    double v = 0;
    ASSERT_TRUE(ParseDateTime("9 \xFF\xED\xE2\xE0\xF0\xFF 2024", l, &v));
    EXPECT_EQ(v, EncodeDateTime(Fields(2024, 1, 9)));
}

TEST(DateTimeFormat, NeverWritesPastCapacity) {
    const DateTimeLocale l = Locale("dddd, MMMM d, yyyy", "h:mm:ss tt");
    const double value = EncodeDateTime(Fields(2004, 9, 1, 13, 5, 9));
    const std::string full = Text(value, l);
    ASSERT_EQ(full, "Wednesday, September 1, 2004 1:05:09 PM");
    // The full text has 39 characters, so capacities run from 0 to 41 and 40 is the first that
    // fits it with its NUL. A capacity of 10 keeps 9 characters, "Wednesday". A capacity of 0
    // writes nothing, not even the NUL.
    for (size_t cap = 0; cap <= full.size() + 2; ++cap) {
        char buf[64];
        // The filler makes stray writes visible: the bytes from the capacity to the end of the
        // array must still be # after the call.
        std::memset(buf, '#', sizeof buf);
        const size_t n = FormatDateTime(value, l, buf, cap);
        const size_t want = cap == 0 ? 0 : std::min(full.size(), cap - 1);
        EXPECT_EQ(n, want) << cap;
        if (cap > 0) {
            EXPECT_EQ(std::string(buf, n), full.substr(0, n));
            EXPECT_EQ(buf[n], '\0');
        }
        for (size_t i = cap; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << "cap " << cap;
    }
    // FormatPicture keeps to the same bounds.
    char small[4];
    std::memset(small, '#', sizeof small);
    // The capacity given is 3 although the array has 4 bytes, so two letters and the NUL fit and
    // the last byte must keep its filler.
    EXPECT_EQ(FormatPicture(Fields(2004, 9, 1), "MMMM", l, small, 3), 2u);
    EXPECT_STREQ(small, "Se");
    EXPECT_EQ(small[3], '#');
    // A null buffer is allowed when the capacity is 0.
    EXPECT_EQ(FormatPicture(Fields(2004, 9, 1), "MMMM", l, nullptr, 0), 0u);
}

// --- reading ------------------------------------------------------------------

TEST(DateTimeParse, Texts) {
    struct Case {
        const char* shortDate;
        const char* longTime;
        const char* text;
        bool ok;
        // For years the width of the picture matters. Under yyyy, two digits go through the
        // window, so 04 is 2004, while three are taken as they stand, so 999 is the year 999.
        // Under y or yy, one or two digits go through the window and four are refused.
        DateTimeFields want;
    } cases[] = {
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004 12:00:00", true, Fields(2004, 7, 1, 12)},
        {"dd.MM.yyyy", "HH:mm:ss", "1.7.2004 9:5:3", true, Fields(2004, 7, 1, 9, 5, 3)},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004", true, Fields(2004, 7, 1)},
        {"dd.MM.yyyy", "HH:mm:ss", "  01.07.2004   ", true, Fields(2004, 7, 1)},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004    23:59:59 ", true, Fields(2004, 7, 1, 23, 59, 59)},
        {"dd.MM.yyyy", "HH:mm:ss", "29.02.2004", true, Fields(2004, 2, 29)},
        {"dd.MM.yyyy", "HH:mm:ss", "29.02.2100", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "30.02.2004", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "00.07.2004", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01.13.2004", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004 24:00:00", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004 12:60:00", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004 12:00", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004 12:00:00 x", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01.07.2004x", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "001.07.2004", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "", false, {}},
        {"dd.MM.yyyy", "HH:mm:ss", "01/07/2004", false, {}},
        {"M/d/yyyy", "h:mm:ss tt", "7/1/2004 12:00:00 PM", true, Fields(2004, 7, 1, 12)},
        {"M/d/yyyy", "h:mm:ss tt", "7/1/2004 12:30:05 AM", true, Fields(2004, 7, 1, 0, 30, 5)},
        {"M/d/yyyy", "h:mm:ss tt", "7/1/2004 1:05:09 pm", true, Fields(2004, 7, 1, 13, 5, 9)},
        {"M/d/yyyy", "h:mm:ss tt", "7/1/2004 11:05:09 AM", true, Fields(2004, 7, 1, 11, 5, 9)},
        {"M/d/yyyy", "h:mm:ss tt", "7/1/2004 1:05:09", false, {}},
        {"M/d/yyyy", "h:mm:ss tt", "7/1/2004 13:05:09 PM", false, {}},
        {"M/d/yyyy", "h:mm:ss t", "7/1/2004 1:05:09 P", true, Fields(2004, 7, 1, 13, 5, 9)},
        {"M/d/yyyy", "h:mm:ss", "7/1/2004 12:05:09", true, Fields(2004, 7, 1, 12, 5, 9)},
        {"d.M.yyyy", "HH:mm:ss", "5.3.2024 09:07:03", true, Fields(2024, 3, 5, 9, 7, 3)},
        {"d.M.yyyy", "HH:mm:ss", "1.7.04", true, Fields(2004, 7, 1)},    // short year: window
        {"d.M.yyyy", "HH:mm:ss", "1.7.999", true, Fields(999, 7, 1)},
        {"yyyy-MM-dd", "H:mm", "2024-12-25 7:05", true, Fields(2024, 12, 25, 7, 5)},
        {"yyyy-MM-dd", "H:mm", "2024-12-25 7:05:00", false, {}},
        {"dd.MM.yy", "HH:mm:ss", "02.01.49", true, Fields(2049, 1, 2)},
        {"dd.MM.yy", "HH:mm:ss", "02.01.50", true, Fields(1950, 1, 2)},
        {"dd.MM.yy", "HH:mm:ss", "02.01.5", true, Fields(2005, 1, 2)},
        {"dd.MM.yy", "HH:mm:ss", "02.01.2005", false, {}},
        {"M/d/yy", "h:mm tt", "12/31/99 11:59 PM", true, Fields(1999, 12, 31, 23, 59)},
        {"d.M.y", "H", "2.1.5 5", true, Fields(2005, 1, 2, 5)},
        {"yyyy'y'MM'M'dd", "HH'h'mm", "2004y07M01 09h07", true, Fields(2004, 7, 1, 9, 7)},
        {"yyyy'y'MM'M'dd", "HH'h'mm", "2004Y07m01 09H07", true, Fields(2004, 7, 1, 9, 7)},
        {"dd.MM.yyyy", "hh 'o''clock' tt", "01.07.2004 09 o'clock PM", true, Fields(2004, 7, 1, 21)},
        {"dd MMM yyyy", "HH:mm", "01 jul 2004 12:00", true, Fields(2004, 7, 1, 12)},
        {"dd MMM yyyy", "HH:mm", "01 Jly 2004", false, {}},
        {"dd MMM yyyy", "HH:mm", "01 July 2004", false, {}},
        {"dddd, MMMM d, yyyy", "HH:mm", "thursday, JULY 1, 2004", true, Fields(2004, 7, 1)},
        // The day name is read as a name, not checked against the date.
        {"dddd, MMMM d, yyyy", "HH:mm", "Monday, July 1, 2004", true, Fields(2004, 7, 1)},
        {"dddd, MMMM d, yyyy", "HH:mm", "Mon, July 1, 2004", false, {}},
        // Fields the picture does not show: day 1, month 1, year 2000, time 0.
        {"MM.yyyy", "HH", "07.2004 09", true, Fields(2004, 7, 1, 9)},
        {"yyyy", "mm", "2004 09", true, Fields(2004, 1, 1, 0, 9)},
        {"dd.MM", "HH:mm:ss", "29.02", true, Fields(2000, 2, 29)},
        {"", "", "", true, Fields(2000, 1, 1)},
    };
    for (const Case& c : cases) {
        const DateTimeLocale l = Locale(c.shortDate, c.longTime);
        // A value that none of the texts yields. After a failed parse it must still be there,
        // because the reader stores its result only on success.
        double v = -12345.0;
        const bool ok = ParseDateTime(c.text, l, &v);
        ASSERT_EQ(ok, c.ok) << "'" << c.text << "' by " << c.shortDate << " | " << c.longTime;
        if (ok)
            EXPECT_EQ(FieldsText(DecodeDateTime(v)), FieldsText(c.want)) << "'" << c.text << "'";
        else
            EXPECT_EQ(v, -12345.0) << "value touched on failure";
    }
}

TEST(DateTimeParse, TwoDigitYearFollowsTheLocaleWindow) {
    // With 2029 as the last year, the window is 1930 to 2029: 29 is the last number of the 2000s,
    // and 30 falls back to 1930.
    const DateTimeLocale l = Locale("dd.MM.yy", "HH:mm:ss", 2029);
    struct Case {
        const char* text;
        int year;
    } cases[] = {{"01.01.29", 2029}, {"01.01.30", 1930}, {"01.01.00", 2000}, {"01.01.99", 1999}};
    for (const Case& c : cases) {
        double v = 0;
        ASSERT_TRUE(ParseDateTime(c.text, l, &v)) << c.text;
        EXPECT_EQ(DecodeDateTime(v).year, c.year) << c.text;
    }
}

// Here the AM text is the beginning of the PM text. A reader that took the first match would
// accept "a" in "a.p.", then stumble over the rest, so the longer text has to win where it fits.
TEST(DateTimeParse, AmPmTextsThatShareAPrefix) {
    DateTimeLocale l = Locale("dd.MM.yyyy", "h:mm tt");
    std::strcpy(l.am, "a");
    std::strcpy(l.pm, "a.p.");
    double v = 0;
    ASSERT_TRUE(ParseDateTime("01.07.2004 1:00 a.p.", l, &v));
    EXPECT_EQ(DecodeDateTime(v).hour, 13);
    ASSERT_TRUE(ParseDateTime("01.07.2004 1:00 a", l, &v));
    EXPECT_EQ(DecodeDateTime(v).hour, 1);
}

// --- round trip ---------------------------------------------------------------

struct Format {
    const char* shortDate;
    const char* longTime;
    // Whether DateTimeRoundTrip is expected to work out the result from the fields alone, without
    // writing and reading a text.
    bool fast;
};

// Two tests run through this table: one checks the fast flag, the other compares both ways of
// computing the result. The rows with false are pictures where the text has to be read to know the
// result, such as names, numbers that touch and repeated fields.
const Format FORMATS[] = {
    {"dd.MM.yyyy", "HH:mm:ss", true},
    {"M/d/yyyy", "h:mm:ss tt", true},
    {"d.M.yyyy", "HH:mm:ss", true},
    {"yyyy-MM-dd", "HH:mm:ss", true},
    {"yyyy-MM-dd", "H:mm", true},
    {"dd.MM.yy", "HH:mm:ss", true},
    {"M/d/yy", "h:mm:ss tt", true},
    {"d.M.y", "h:m", true},
    {"d.M.yyyy", "h:mm:ss", true},   // 12-hour without AM/PM
    {"yyyy'y'MM'M'dd", "HH'h'mm'm'", true},
    {"MM.yyyy", "HH", true},
    {"gg yyyy/M/d", "tt h:mm:ss", true},
    {"dd MMM yyyy", "HH:mm:ss", false},
    {"dddd, MMMM d, yyyy", "h:mm:ss tt", false},
    {"ddMMyyyy", "HH:mm:ss", false},        // numbers without separators
    {"d1M1yyyy", "HH:mm:ss", false},        // a number followed by a digit
    {"dd.MM.yyyy HH", "mm:ss", false},      // a time field in the date
    {"dd.MM.yyyy", "HH:mm:ss HH", false},   // a field twice
};

TEST(DateTimeRoundTrip, FastPathWhereThePicturesAllowIt) {
    for (const Format& fm : FORMATS)
        EXPECT_EQ(DateTimeRoundTrip(Locale(fm.shortDate, fm.longTime)).HasFastPath(), fm.fast)
            << fm.shortDate << " | " << fm.longTime;
    // AM and PM that begin alike, are empty or begin with a digit cannot be
    // told apart cheaply.
    const char* halves[][2] = {{"AM", "AN"}, {"", ""}, {"1", "2"}, {" AM", " PM"}, {"am", "AN"}};
    // The pair "am" and "AN" counts as beginning alike because names are matched without regard to
    // letter case. The pair with leading blanks also shares its first character.
    for (auto& h : halves) {
        DateTimeLocale l = Locale("M/d/yyyy", "h:mm:ss tt");
        std::strcpy(l.am, h[0]);
        std::strcpy(l.pm, h[1]);
        EXPECT_FALSE(DateTimeRoundTrip(l).HasFastPath()) << "'" << h[0] << "' '" << h[1] << "'";
    }
}

TEST(DateTimeRoundTrip, WhatTheTextKeeps) {
    // The want column is what is left after writing and reading, which can differ from the input.
    // Under h:mm, 30 seconds past midnight is written as 12:00, since the time is not 0, and
    // without AM/PM that reads as noon.
    struct Case {
        const char* shortDate;
        const char* longTime;
        DateTimeFields in, want;
    } cases[] = {
        {"dd.MM.yyyy", "HH:mm:ss", Fields(2038, 1, 19, 3, 14, 8), Fields(2038, 1, 19, 3, 14, 8)},
        {"M/d/yyyy", "h:mm:ss tt", Fields(2004, 7, 1, 0, 30, 5), Fields(2004, 7, 1, 0, 30, 5)},
        {"M/d/yyyy", "h:mm:ss tt", Fields(2004, 7, 1, 12, 0, 1), Fields(2004, 7, 1, 12, 0, 1)},
        {"yyyy-MM-dd", "H:mm", Fields(2004, 7, 1, 12, 34, 56), Fields(2004, 7, 1, 12, 34)},
        {"yyyy-MM-dd", "H:mm", Fields(2004, 7, 1, 0, 0, 30), Fields(2004, 7, 1)},
        {"yyyy-MM-dd", "HH", Fields(2004, 7, 1, 5, 59, 59), Fields(2004, 7, 1, 5)},
        // 12-hour without AM/PM: the afternoon is lost, midnight hour reads as noon.
        {"d.M.yyyy", "h:mm:ss", Fields(2004, 7, 1, 13), Fields(2004, 7, 1, 1)},
        {"d.M.yyyy", "h:mm:ss", Fields(2004, 7, 1, 0, 30), Fields(2004, 7, 1, 12, 30)},
        {"d.M.yyyy", "h:mm", Fields(2004, 7, 1, 0, 0, 30), Fields(2004, 7, 1, 12)},
        {"d.M.yyyy", "h:mm:ss", Fields(2004, 7, 1, 12, 1), Fields(2004, 7, 1, 12, 1)},
        // Two-digit years by the window ending 2049.
        {"dd.MM.yy", "HH:mm:ss", Fields(2050, 1, 1, 1), Fields(1950, 1, 1, 1)},
        {"dd.MM.yy", "HH:mm:ss", Fields(2049, 12, 31), Fields(2049, 12, 31)},
        {"M/d/yy", "h:mm:ss tt", Fields(2100, 1, 1), Fields(2000, 1, 1)},
        {"d.M.y", "h:m", Fields(2096, 2, 29, 23, 59, 59), Fields(1996, 2, 29, 11, 59)},
        // Midnight: the date alone, so the time is 0 whatever the picture.
        {"d.M.yyyy", "h:mm:ss", Fields(2004, 7, 1), Fields(2004, 7, 1)},
        // Fields the date does not show.
        {"MM.yyyy", "HH", Fields(2004, 7, 17, 9, 30), Fields(2004, 7, 1, 9)},
        // Names go through the text and keep everything.
        {"dd MMM yyyy", "HH:mm:ss", Fields(2004, 7, 1, 9, 30, 1), Fields(2004, 7, 1, 9, 30, 1)},
        // A text that does not read back: the value unchanged.
        {"dMyyyy", "HH:mm:ss", Fields(2004, 7, 1, 9, 30, 1), Fields(2004, 7, 1, 9, 30, 1)},
        // ...but one that reads back otherwise gives what it reads: "1112004".
        {"dMyyyy", "HH:mm:ss", Fields(2004, 1, 11), Fields(4, 12, 11)},
    };
    for (const Case& c : cases) {
        const DateTimeRoundTrip rt(Locale(c.shortDate, c.longTime));
        // For dMyyyy the numbers run together and each takes as many digits as it may. "1112004"
        // reads as day 11, month 12 and year 004. 2004-07-01 gives "172004", where day 17 would be
        // followed by month 20, so the parse fails and the value comes back unchanged.
        EXPECT_EQ(FieldsText(DecodeDateTime(rt(c.in))), FieldsText(c.want))
            << FieldsText(c.in) << " by " << c.shortDate << " | " << c.longTime;
        // Whichever path the call operator takes, it must agree with the way through the text.
        EXPECT_EQ(rt(c.in), rt.ThroughText(c.in));
    }
}

TEST(DateTimeRoundTrip, ALeapDayOutsideTheWindowFallsBackToTheValue) {
    // With the window 2030..2129, 2000-02-29 is written "00" and would read as
    // 2100-02-29, which does not exist.
    const DateTimeRoundTrip rt(Locale("dd.MM.yy", "HH:mm:ss", 2129));
    // Makes sure the fast path is what gets tested here. Without it, both checks on the leap day
    // would go through the text.
    ASSERT_TRUE(rt.HasFastPath());
    const DateTimeFields f = Fields(2000, 2, 29, 10);
    EXPECT_EQ(rt(f), EncodeDateTime(f));
    EXPECT_EQ(rt.ThroughText(f), EncodeDateTime(f));
    // The day after shows that the fallback is limited to dates that do not exist: 1 March exists
    // in 2100, so the year moves by a century as the window demands.
    EXPECT_EQ(FieldsText(DecodeDateTime(rt(Fields(2000, 3, 1)))), FieldsText(Fields(2100, 3, 1)));
}

TEST(DateTimeRoundTrip, FastPathEqualsTheTextForManyValues) {
    // The fixed values come first, so the shorter sample below includes them too. They are the
    // edges of the range, 1980-01-01 and 2100-01-01, with a neighbour each, both sides of 2^31
    // seconds, a noon, and the leap day 2000-02-29.
    std::vector<uint32_t> times = {315532800u, 315532801u, 4102444799u, 4102444800u,
                                   2147483647u, 2147483648u, 1088683200u, 951782400u};
    // The start value is fixed, so each run tests the same times and a failure can be repeated.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // Counts both ends of the range, hence the added 1. The largest offset is span - 1, which
    // lands on 4102444800 and still fits in 32 bits.
    const uint32_t lo = 315532800u, span = 4102444800u - 315532800u + 1u;
    while (times.size() < 200000) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the upper half of the state, because the low bits of a generator that wraps at
        // 2^64 repeat after short periods.
        times.push_back(lo + static_cast<uint32_t>((state >> 32) % span));
    }
    for (const Format& fm : FORMATS) {
        const DateTimeRoundTrip rt(Locale(fm.shortDate, fm.longTime));
        // Pictures without a fast path take the text for every value, so a
        // sample says as much as all of them.
        const size_t n = rt.HasFastPath() ? times.size() : 2000;
        for (size_t i = 0; i < n; ++i) {
            const DateTimeFields f = FromUnix(times[i]);
            // Both results must be equal to the last bit, without tolerance. The second check
            // below asks for stability: 13:05 under h:m becomes 1:05 on the first trip and has to
            // stay 1:05 on the next, even though the first trip lost the afternoon.
            const double fast = rt(f), text = rt.ThroughText(f);
            ASSERT_EQ(fast, text) << times[i] << " " << FieldsText(f) << " by " << fm.shortDate
                                  << " | " << fm.longTime;
            // The text of a round-tripped value reads back to itself.
            ASSERT_EQ(rt(DecodeDateTime(fast)), fast) << FieldsText(f);
        }
    }
}

TEST(DateTimeRoundTrip, FullPicturesKeepEverySecond) {
    const DateTimeLocale locales[] = {Locale("dd.MM.yyyy", "HH:mm:ss"), DefaultDateTimeLocale(),
                                      Locale("dddd, MMMM d, yyyy", "h:mm:ss tt")};
    for (const DateTimeLocale& l : locales) {
        const DateTimeRoundTrip rt(l);
        // A step is 97 days, one hour and 7 seconds, so date and time of day shift together and
        // about 450 values cover 1980 to 2100. The last step stays below 2^32, so the counter
        // cannot wrap round and run forever.
        for (uint32_t t = 315532800u; t <= 4102444800u; t += 86400u * 97u + 3607u) {
            const DateTimeFields f = FromUnix(t);
            // These pictures show the full year, all date fields, the seconds and, with 12 hours,
            // AM/PM, so nothing may be lost. The third one has names and goes through the text,
            // the other two take the fast path.
            ASSERT_EQ(rt(f), EncodeDateTime(f)) << FieldsText(f) << " by " << l.shortDate;
        }
    }
}

TEST(DateTimeLocaleDefault, IsEnUs) {
    const DateTimeLocale l = DefaultDateTimeLocale();
    EXPECT_STREQ(l.shortDate, "M/d/yyyy");
    EXPECT_STREQ(l.longTime, "h:mm:ss tt");
    EXPECT_STREQ(l.am, "AM");
    EXPECT_STREQ(l.pm, "PM");
    // Name arrays count from 0, so index 8 is the ninth month. The days begin with Sunday.
    EXPECT_STREQ(l.monthNames[8], "September");
    EXPECT_STREQ(l.monthAbbrev[11], "Dec");
    EXPECT_STREQ(l.dayNames[0], "Sunday");
    EXPECT_STREQ(l.dayAbbrev[6], "Sat");
    EXPECT_EQ(l.twoDigitYearMax, 2049);
    // The default pictures have separated numbers and no names, and AM and PM differ in their
    // first letter, which is what the fast path needs.
    EXPECT_TRUE(DateTimeRoundTrip(l).HasFastPath());
}

}  // namespace
}  // namespace talvin
