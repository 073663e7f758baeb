// Proleptic Gregorian dates as day counts from 1970-01-01 and back, in the
// era arithmetic of 400-year cycles (146097 days) that needs no tables and
// is exact for any year the integer type can hold.
//
// Every caller keeps its own integer width: the library's time conversion
// runs in 32-bit unsigned arithmetic (on i686 each 64-bit division is a
// call into the runtime), the text module in `long long` for any year a
// picture can name, the paper terminal and the tool in `int64_t`. The
// template is instantiated in the caller's type, and a signed type gets
// floor division for days before 1970.
#pragma once

#include <type_traits>

namespace talvin::civil {

// Division rounding toward minus infinity; plain division for unsigned.
template <class Int>
constexpr Int FloorDiv(Int a, Int b) {
    if constexpr (std::is_signed_v<Int>) {
        Int q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    } else {
        return a / b;
    }
}

constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month 1..12
constexpr int DaysInMonth(int year, int month) {
    constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (month == 2 && IsLeapYear(year)) ? 29 : DAYS[month - 1];
}

// Days from 1970-01-01 to year-month-day (month 1..12; a day past the
// month's end counts on into the next). For an unsigned Int the date must
// not lie before 0000-03-01.
template <class Int>
constexpr Int DaysFromCivil(Int year, Int month, Int day) {
    const Int y = month <= 2 ? year - 1 : year;
    const Int era = FloorDiv(y, Int(400));
    const Int yoe = y - era * 400;                                     // 0..399
    const Int mp = month > 2 ? month - 3 : month + 9;                  // March is 0
    const Int doy = (153 * mp + 2) / 5 + day - 1;                      // 0..365
    const Int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;             // 0..146096
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int year, month, day;
};

// The date of a day count from 1970-01-01.
template <class Int>
constexpr CivilDate CivilFromDays(Int days) {
    const Int z = days + 719468;
    const Int era = FloorDiv(z, Int(146097));
    const Int doe = z - era * 146097;                                           // 0..146096
    const Int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;      // 0..399
    const Int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                    // 0..365
    const Int mp = (5 * doy + 2) / 153;                                         // 0..11
    CivilDate date{};
    date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

}  // namespace talvin::civil
