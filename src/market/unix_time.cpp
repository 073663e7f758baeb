#include "market/unix_time.h"

#include "platform/platform.h"

namespace talvin {

namespace {
bool InRange(uint32_t t) { return t >= UNIX_TIME_FIRST && t <= UNIX_TIME_LAST; }

// Days since 1970-01-01 (0 to 49710 for any 32-bit Unix time) to a civil
// date, proleptic Gregorian. 32-bit arithmetic: on i686 every 64-bit
// division is a call into the runtime.
void CivilFromDays(uint32_t days, int* year, int* month, int* day) {
    const uint32_t z = days + 719468u;
    const uint32_t era = z / 146097u;
    const uint32_t doe = z - era * 146097u;
    const uint32_t yoe = (doe - doe / 1460u + doe / 36524u - doe / 146096u) / 365u;
    const uint32_t doy = doe - (365u * yoe + yoe / 4u - yoe / 100u);
    const uint32_t mp = (5u * doy + 2u) / 153u;
    const uint32_t d = doy - (153u * mp + 2u) / 5u + 1u;
    const uint32_t m = mp < 10u ? mp + 3u : mp - 9u;
    *year = static_cast<int>(yoe + era * 400u + (m <= 2u ? 1u : 0u));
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

UnixTimeConverter::UnixTimeConverter(bool manyValues)
    : roundTrip_(os::UserDateTimeLocale(), manyValues) {}

double UnixTimeConverter::operator()(uint32_t unixTime) const {
    if (!InRange(unixTime)) return DATE_TIME_1970;
    return roundTrip_(UnixTimeFields(unixTime));
}

double UnixTimeConverter::ThroughText(uint32_t unixTime) const {
    if (!InRange(unixTime)) return DATE_TIME_1970;
    return roundTrip_.ThroughText(UnixTimeFields(unixTime));
}

double UnixToDateTime(uint32_t unixTime) { return UnixTimeConverter(false)(unixTime); }

}  // namespace talvin
