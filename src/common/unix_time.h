// Unix times of the shared blocks as date-time values for the host.
#pragma once

#include <cstdint>

#include "text/datetime_text.h"

namespace talvin {

inline constexpr uint32_t UNIX_TIME_FIRST = 315532800u;    // 1980-01-01 00:00:00
inline constexpr uint32_t UNIX_TIME_LAST = 4102444800u;    // 2100-01-01 00:00:00
inline constexpr double DATE_TIME_1970 = 25569.0;

// The user's formats are read once when a converter is made, so an export
// makes one and converts all its records with it. A Unix time outside
// 1980..2100 gives 1970-01-01; any other gives the instant as it reads back
// from its text in the user's short date and long time formats (seconds
// dropped when the time format has none, a two-digit year by the century
// rule of the text module).
class UnixTimeConverter {
public:
    // `manyValues` false for a converter that serves one value or two.
    explicit UnixTimeConverter(bool manyValues = true);
    double operator()(uint32_t unixTime) const;
    // The same through the written text, for tests of the fast way.
    double ThroughText(uint32_t unixTime) const;

private:
    DateTimeRoundTrip roundTrip_;
};

// One conversion; reads the user's formats for this call.
double UnixToDateTime(uint32_t unixTime);

// Calendar fields of a Unix time (UTC arithmetic, no zone).
DateTimeFields UnixTimeFields(uint32_t unixTime);

}  // namespace talvin
