/*
 * Converts between Unix seconds and calendar fields in integer arithmetic, and reads and writes
 * dates as text. Both directions go through a count of days from 1970-01-01, so the two formulas
 * must stay exact inverses of each other. The parsers trim their input, check its shape before
 * reading digits, and return nullopt for what does not fit; ParseDateTime joins the results of the
 * other two. No time zone is applied and nothing is remembered between calls.
 */
#include "papertrade/calendar.h"

#include <cctype>
#include <cstdio>

namespace talvin::paper {

// Civil-date arithmetic in whole days, valid far beyond any replay.
int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, so the leap day is the last day of a year and January and
    // February belong to the year before.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    // A 400-year era has 146097 days. Subtracting 399 first makes the truncating division round
    // down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t mp = (month + 9) % 12;
    // Days before the month, with March as 0: mp 1 (April) gives 155 / 5 = 31.
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count up to 1970-01-01. That date gives era 4 and doe 135080, so 584388 +
    // 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

static int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    // C++ division rounds toward zero; -1 / 86400 is 0 and becomes -1 here, so the second before
    // 1970 falls on the previous day.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

CivilTime CivilFromUnix(int64_t unixSeconds) {
    const int64_t days = FloorDiv(unixSeconds, 86400);
    // Stays within 0..86399 for negative times too, because the day was rounded down.
    const int64_t secs = unixSeconds - days * 86400;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Taking out the leap days first makes the division by 365 exact at the ends of 4, 100 and 400
    // years.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CivilTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

int64_t UnixFromCivil(const CivilTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int WeekDay(int64_t unixSeconds) {
    // 1970-01-01 was a Thursday.
    int64_t d = FloorDiv(unixSeconds, 86400);
    // The remainder can be negative, hence + 7; the 4 makes Sunday 0, so day 0 gives 11 % 7 = 4.
    return static_cast<int>(((d % 7) + 7 + 4) % 7);
}

std::string FormatServerTime(int64_t unixSeconds) {
    CivilTime t = CivilFromUnix(unixSeconds);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

namespace {

bool AllDigits(const std::string& s, size_t from, size_t n) {
    // The length test comes first, so a short string fails before it is indexed.
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

int Num(const std::string& s, size_t from, size_t n) {
    // Checks nothing: callers must have passed the same range through AllDigits.
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

std::optional<int64_t> ParseDate(const std::string& raw) {
    const std::string s = Trim(raw);
    int y, m, d;
    if (s.size() == 10 && AllDigits(s, 0, 4) && AllDigits(s, 5, 2) && AllDigits(s, 8, 2) &&
        s[4] == s[7] && (s[4] == '.' || s[4] == '-' || s[4] == '/')) {
        y = Num(s, 0, 4); m = Num(s, 5, 2); d = Num(s, 8, 2);
    } else if (s.size() == 8 && AllDigits(s, 0, 8)) {
        y = Num(s, 0, 4); m = Num(s, 4, 2); d = Num(s, 6, 2);
    } else {
        return std::nullopt;
    }
    // The month is tested before DaysInMonth uses it as an index.
    if (y < 1970 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
    return DaysFromCivil(y, m, d) * 86400;
}

std::optional<int64_t> ParseTimeOfDay(const std::string& raw) {
    const std::string s = Trim(raw);
    int h, mi, se = 0;
    if ((s.size() == 5 || s.size() == 8) && AllDigits(s, 0, 2) && s[2] == ':' && AllDigits(s, 3, 2)) {
        h = Num(s, 0, 2); mi = Num(s, 3, 2);
        if (s.size() == 8) {
            if (s[5] != ':' || !AllDigits(s, 6, 2)) return std::nullopt;
            se = Num(s, 6, 2);
        }
    } else if ((s.size() == 4 || s.size() == 6) && AllDigits(s, 0, s.size())) {
        h = Num(s, 0, 2); mi = Num(s, 2, 2);
        if (s.size() == 6) se = Num(s, 4, 2);
    } else if (s.size() == 4 && AllDigits(s, 0, 1) && s[1] == ':' && AllDigits(s, 2, 2)) {
        h = Num(s, 0, 1); mi = Num(s, 2, 2);   // 9:30
    } else {
        return std::nullopt;
    }
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    return static_cast<int64_t>(h) * 3600 + mi * 60 + se;
}

std::optional<int64_t> ParseDateTime(const std::string& raw) {
    const std::string s = Trim(raw);
    // Further blanks after the cut are trimmed by ParseTimeOfDay; a text without a separator is
    // read as midnight of its date.
    size_t cut = s.find_first_of(" \tT");
    if (cut == std::string::npos) return ParseDate(s);
    auto date = ParseDate(s.substr(0, cut));
    auto time = ParseTimeOfDay(s.substr(cut + 1));
    if (!date || !time) return std::nullopt;
    return *date + *time;
}

}  // namespace talvin::paper
