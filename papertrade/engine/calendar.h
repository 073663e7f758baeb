// Server-time arithmetic of the paper terminal.
//
// The replay clock counts in Unix time (seconds or milliseconds since
// 1970-01-01 00:00:00) with no time zone: it is the terminal's server time,
// and every date shown or parsed here is that time as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talvin::paper {

struct CivilTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// The proleptic Gregorian date and time of a Unix time, and back (the day
// arithmetic is talvin2_civil_date.h's, in 64 bits).
CivilTime CivilFromUnix(int64_t unixSeconds);
int64_t UnixFromCivil(const CivilTime& t);

// 0 = Sunday ... 6 = Saturday.
int WeekDay(int64_t unixSeconds);

// "2024.01.02 13:05:09" (seconds always shown).
std::string FormatServerTime(int64_t unixSeconds);

// Accepts a date as 2024.01.02, 2024-01-02, 2024/01/02 or 20240102, and a
// time as 13:05 or 13:05:09 (also 1305 / 130509 after an 8-digit date).
std::optional<int64_t> ParseDate(const std::string& text);              // midnight
std::optional<int64_t> ParseTimeOfDay(const std::string& text);         // seconds
// A date, optionally followed by blanks (or 'T') and a time of day.
std::optional<int64_t> ParseDateTime(const std::string& text);

}  // namespace talvin::paper
