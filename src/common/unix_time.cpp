#include "common/unix_time.h"

#include "platform/platform.h"
#include "talvin2_civil_date.h"

namespace talvin {

namespace {
bool InRange(uint32_t t) { return t >= UNIX_TIME_FIRST && t <= UNIX_TIME_LAST; }

}  // namespace

DateTimeFields UnixTimeFields(uint32_t unixTime) {
    // The instant 25569 + t/86400 held as a double is within a microsecond
    // of the whole second, so its fields to the nearest millisecond are
    // exactly the second's: they are computed from the integer directly.
    DateTimeFields f;
    const uint32_t days = unixTime / 86400u;
    const uint32_t secs = unixTime % 86400u;
    // Days since 1970 (0 to 49710) in 32-bit unsigned arithmetic: on i686
    // every 64-bit division is a call into the runtime.
    const civil::CivilDate date = civil::CivilFromDays(days);
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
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
