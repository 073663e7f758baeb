#include "market/unix_time.h"

#include "platform/platform.h"

namespace talvin {

namespace {
bool InRange(uint32_t t) { return t >= UNIX_TIME_FIRST && t <= UNIX_TIME_LAST; }

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(yoe + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}
}  // namespace

DateTimeFields UnixTimeFields(uint32_t unixTime) {
    // The instant 25569 + t/86400 held as a double is within a microsecond
    // of the whole second, so its fields to the nearest millisecond are
    // exactly the second's: they are computed from the integer directly.
    DateTimeFields f;
    const uint32_t days = unixTime / 86400u;
    const uint32_t secs = unixTime % 86400u;
    CivilFromDays(days, &f.year, &f.month, &f.day);
    f.hour = static_cast<int>(secs / 3600);
    f.minute = static_cast<int>(secs / 60 % 60);
    f.second = static_cast<int>(secs % 60);
    f.millisecond = 0;
    return f;
}

UnixTimeConverter::UnixTimeConverter() : roundTrip_(os::UserDateTimeLocale()) {}

double UnixTimeConverter::operator()(uint32_t unixTime) const {
    if (!InRange(unixTime)) return DATE_TIME_1970;
    return roundTrip_(UnixTimeFields(unixTime));
}

double UnixTimeConverter::ThroughText(uint32_t unixTime) const {
    if (!InRange(unixTime)) return DATE_TIME_1970;
    return roundTrip_.ThroughText(UnixTimeFields(unixTime));
}

double UnixToDateTime(uint32_t unixTime) { return UnixTimeConverter()(unixTime); }

}  // namespace talvin
