/*
 * Converts between Unix seconds and calendar fields, and between those seconds and text. Both
 * directions treat a time as a day number times 86400 plus the seconds within the day, and leave
 * leap years and month lengths to the civil date helpers. The parsers check the shape of the text
 * before its digits are read and the ranges after that, and return nullopt for what does not fit.
 * ParseDateTime only splits its text and adds up what the other two parsers return.
 */
#include "papertrade/engine/calendar.h"

#include <cctype>
#include <cstdio>

#include "papertrade/engine/words.h"
#include "talvin2_civil_date.h"

namespace talvin::paper {

CivilTime CivilFromUnix(int64_t unixSeconds) {
    // Rounding down keeps secs within 0 to 86399 before 1970 too: -1 gives day -1 and 86399, which
    // is 23:59:59 on 1969-12-31.
    const int64_t days = civil::FloorDiv<int64_t>(unixSeconds, 86400);
    const int64_t secs = unixSeconds - days * 86400;
    const civil::CivilDate date = civil::CivilFromDays<int64_t>(days);
    CivilTime t;
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

int64_t UnixFromCivil(const CivilTime& t) {
    return civil::DaysFromCivil<int64_t>(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

int WeekDay(int64_t unixSeconds) {
    // 1970-01-01 was a Thursday.
    const int64_t d = civil::FloorDiv<int64_t>(unixSeconds, 86400);
    // The inner + 7 lifts a negative remainder: day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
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
    // A range past the end is simply no match, so callers may probe short strings.
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Does not check its characters; call it only on a range AllDigits has accepted.
int Num(const std::string& s, size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

std::optional<int64_t> ParseDate(const std::string& raw) {
    const std::string s = Trim(raw);
    int y, m, d;
    // The size is tested first so that the fixed positions exist. Both separators must be the
    // same, so 2024-01/02 is refused.
    if (s.size() == 10 && AllDigits(s, 0, 4) && AllDigits(s, 5, 2) && AllDigits(s, 8, 2) &&
        s[4] == s[7] && (s[4] == '.' || s[4] == '-' || s[4] == '/')) {
        y = Num(s, 0, 4); m = Num(s, 5, 2); d = Num(s, 8, 2);
    } else if (s.size() == 8 && AllDigits(s, 0, 8)) {
        y = Num(s, 0, 4); m = Num(s, 4, 2); d = Num(s, 6, 2);
    } else {
        return std::nullopt;
    }
    // The month is checked before DaysInMonth is asked about it.
    if (y < 1970 || m < 1 || m > 12 || d < 1 || d > civil::DaysInMonth(y, m)) return std::nullopt;
    return civil::DaysFromCivil<int64_t>(y, m, d) * 86400;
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
    // 24:00 and a leap second of 60 are refused, so the result stays below 86400.
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    return static_cast<int64_t>(h) * 3600 + mi * 60 + se;
}

std::optional<int64_t> ParseDateTime(const std::string& raw) {
    const std::string s = Trim(raw);
    size_t cut = s.find_first_of(" \tT");
    if (cut == std::string::npos) return ParseDate(s);
    // Only the first separator is cut off; further blanks before the time are left to the trimming
    // in ParseTimeOfDay. If either half fails, the whole text does.
    auto date = ParseDate(s.substr(0, cut));
    auto time = ParseTimeOfDay(s.substr(cut + 1));
    if (!date || !time) return std::nullopt;
    return *date + *time;
}

}  // namespace talvin::paper
