#include "text/datetime_text.h"

#include <cmath>
#include <cstring>

#include "talvin2_civil_date.h"

namespace talvin {

namespace {

constexpr long long MS_PER_DAY = 86400000LL;
constexpr int EPOCH_OFFSET = 25569;   // 1970-01-01 counted from 1899-12-30
// A picture that does not show the year reads back as this year. A leap year,
// so that every day and month such a picture can show is a valid date.
constexpr int YEAR_NOT_SHOWN = 2000;

// --- calendar --------------------------------------------------------------

using civil::DaysInMonth;
using civil::FloorDiv;

// Days from 1970-01-01 for any fields a caller can hand in: a month outside
// 1..12 carries into the year, a day past the month's end into the next
// month.
long long DaysFromCivil(long long y, long long m, long long d) {
    y += FloorDiv(m - 1, 12LL);
    m = m - 12 * FloorDiv(m - 1, 12LL);
    return civil::DaysFromCivil(y, m, d);
}

// The same count in plain int for the years every real value has (1..9999,
// month 1..12): no 64-bit division, which a 32-bit build makes a library call.
int DaysFromCivilSmall(int y, int m, int d) { return civil::DaysFromCivil(y, m, d); }

void CivilFromDays(long long z, int* y, int* m, int* d) {
    const civil::CivilDate date = civil::CivilFromDays(z);
    *y = date.year;
    *m = date.month;
    *d = date.day;
}

// Sunday is 0; 1899-12-30 was a Saturday.
int DayOfWeek(const DateTimeFields& f) {
    const long long days = DaysFromCivil(f.year, f.month, f.day) + EPOCH_OFFSET;
    return static_cast<int>(days - 7 * FloorDiv(days + 6, 7LL) + 6);
}

int TwoDigitYear(int yy, int yearMax) {
    const int base = yearMax - 99;
    int r = (yy - base) % 100;
    if (r < 0) r += 100;
    return base + r;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// --- pictures --------------------------------------------------------------

// One element of a picture: a field (its letter and how often it repeats) or
// a single literal character. kind 0 ends the picture.
struct Token {
    char kind = 0;    // 0, 'L' or one of d M y h H m s t g
    int count = 0;
    char ch = 0;      // the literal character
};

class PictureReader {
public:
    explicit PictureReader(const char* picture) : p_(picture) {}

    Token Next() {
        Token t;
        for (;;) {
            const char c = *p_;
            if (c == '\0') return t;
            if (c == '\'') {
                if (p_[1] == '\'') {            // '' is a quote, inside or outside quotes
                    p_ += 2;
                    t.kind = 'L';
                    t.ch = '\'';
                    return t;
                }
                quoted_ = !quoted_;
                ++p_;
                continue;
            }
            ++p_;
            if (!quoted_ && std::strchr("dMyhHmstg", c) != nullptr) {
                t.kind = c;
                t.count = 1;
                while (*p_ == c) {
                    ++p_;
                    ++t.count;
                }
                return t;
            }
            t.kind = 'L';
            t.ch = c;
            return t;
        }
    }

private:
    const char* p_;
    bool quoted_ = false;
};

// Bounded writer: keeps room for the NUL and silently drops what does not fit.
class Sink {
public:
    Sink(char* out, size_t capacity) : out_(out), cap_(capacity) {}
    void Put(char c) {
        if (len_ + 1 < cap_) out_[len_++] = c;
    }
    void Put(const char* s) {
        while (*s) Put(*s++);
    }
    void Number(long long v, int minDigits) {
        char buf[24];
        int n = 0;
        const bool negative = v < 0;
        unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v)
                                        : static_cast<unsigned long long>(v);
        do {
            buf[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        while (n < minDigits) buf[n++] = '0';
        if (negative) Put('-');
        while (n > 0) Put(buf[--n]);
    }
    size_t Finish() {
        if (cap_ > 0) out_[len_] = '\0';
        return len_;
    }

private:
    char* out_;
    size_t cap_;
    size_t len_ = 0;
};

void WritePicture(const DateTimeFields& f, const char* picture, const DateTimeLocale& l,
                  Sink& out) {
    PictureReader reader(picture);
    for (Token t = reader.Next(); t.kind != 0; t = reader.Next()) {
        switch (t.kind) {
        case 'L': out.Put(t.ch); break;
        case 'd':
            if (t.count <= 2) out.Number(f.day, t.count);
            else if (t.count == 3) out.Put(l.dayAbbrev[DayOfWeek(f)]);
            else out.Put(l.dayNames[DayOfWeek(f)]);
            break;
        case 'M':
            if (t.count <= 2 || f.month < 1 || f.month > 12) out.Number(f.month, t.count);
            else if (t.count == 3) out.Put(l.monthAbbrev[f.month - 1]);
            else out.Put(l.monthNames[f.month - 1]);
            break;
        case 'y': {
            int yy = f.year % 100;
            if (yy < 0) yy = -yy;
            if (t.count <= 2) out.Number(yy, t.count);
            else out.Number(f.year, 4);
            break;
        }
        case 'h': {
            const int h12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
            out.Number(h12, t.count >= 2 ? 2 : 1);
            break;
        }
        case 'H': out.Number(f.hour, t.count >= 2 ? 2 : 1); break;
        case 'm': out.Number(f.minute, t.count >= 2 ? 2 : 1); break;
        case 's': out.Number(f.second, t.count >= 2 ? 2 : 1); break;
        case 't': {
            const char* text = f.hour < 12 ? l.am : l.pm;
            if (t.count >= 2) out.Put(text);
            else if (text[0] != '\0') out.Put(text[0]);
            break;
        }
        default: break;   // g: the era is never written
        }
    }
}

bool IsMidnight(const DateTimeFields& f) { return f.hour == 0 && f.minute == 0 && f.second == 0; }

// --- reading ---------------------------------------------------------------

struct Reading {
    int year = YEAR_NOT_SHOWN, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    bool twelveHour = false;   // the hour came from h/hh
    int half = -1;             // -1 no t/tt read, 0 AM, 1 PM
};

bool ReadNumber(const char*& s, int maxDigits, int* value, int* digits) {
    int n = 0, v = 0;
    while (n < maxDigits && IsDigit(s[n])) {
        v = v * 10 + (s[n] - '0');
        ++n;
    }
    if (n == 0) return false;
    s += n;
    *value = v;
    *digits = n;
    return true;
}

// Case-insensitive (ASCII) prefix match; returns its length or -1.
int MatchPrefix(const char* s, const char* word) {
    int n = 0;
    while (word[n] != '\0') {
        if (Lower(s[n]) != Lower(word[n])) return -1;
        ++n;
    }
    return n;
}

// The longest non-empty name that starts s; its index or -1.
template <size_t N, size_t W>
int ReadName(const char*& s, const char (&names)[N][W]) {
    int best = -1, bestLen = 0;
    for (size_t i = 0; i < N; ++i) {
        if (names[i][0] == '\0') continue;
        const int len = MatchPrefix(s, names[i]);
        if (len > bestLen) {
            best = static_cast<int>(i);
            bestLen = len;
        }
    }
    if (best >= 0) s += bestLen;
    return best;
}

bool ReadHalf(const char*& s, const DateTimeLocale& l, bool full, int* half) {
    char amFirst[2] = {l.am[0], 0}, pmFirst[2] = {l.pm[0], 0};
    const char* am = full ? l.am : amFirst;
    const char* pm = full ? l.pm : pmFirst;
    const char* candidates[2] = {am, pm};   // index = half of the day
    // The longer text first, so that one being a prefix of the other does not hide it.
    const int first = std::strlen(pm) > std::strlen(am) ? 1 : 0;
    for (int k = 0; k < 2; ++k) {
        const int i = k == 0 ? first : 1 - first;
        const int len = MatchPrefix(s, candidates[i]);
        if (len >= 0) {
            s += len;
            *half = i;
            return true;
        }
    }
    return false;
}

void SkipBlanks(const char*& s) {
    while (*s == ' ') ++s;
}

bool ReadPicture(const char*& s, const char* picture, const DateTimeLocale& l, Reading& r) {
    PictureReader reader(picture);
    int v = 0, digits = 0;
    for (Token t = reader.Next(); t.kind != 0; t = reader.Next()) {
        switch (t.kind) {
        case 'L':
            if (t.ch == ' ') {
                SkipBlanks(s);   // a blank stands for any run of blanks
            } else {
                if (*s == '\0' || Lower(*s) != Lower(t.ch)) return false;
                ++s;
            }
            break;
        case 'd':
            if (t.count <= 2) {
                if (!ReadNumber(s, 2, &r.day, &digits)) return false;
            } else {
                // The day name is checked for being a name, not for matching the date.
                const bool found = t.count == 3 ? ReadName(s, l.dayAbbrev) >= 0
                                                : ReadName(s, l.dayNames) >= 0;
                if (!found) return false;
            }
            break;
        case 'M':
            if (t.count <= 2) {
                if (!ReadNumber(s, 2, &r.month, &digits)) return false;
            } else {
                const int m = t.count == 3 ? ReadName(s, l.monthAbbrev) : ReadName(s, l.monthNames);
                if (m < 0) return false;
                r.month = m + 1;
            }
            break;
        case 'y':
            if (!ReadNumber(s, t.count <= 2 ? 2 : 4, &v, &digits)) return false;
            r.year = digits <= 2 ? TwoDigitYear(v, l.twoDigitYearMax) : v;
            break;
        case 'h':
        case 'H':
            if (!ReadNumber(s, 2, &r.hour, &digits)) return false;
            r.twelveHour = t.kind == 'h';
            if (r.hour > (r.twelveHour ? 12 : 23)) return false;
            break;
        case 'm':
            if (!ReadNumber(s, 2, &r.minute, &digits) || r.minute > 59) return false;
            break;
        case 's':
            if (!ReadNumber(s, 2, &r.second, &digits) || r.second > 59) return false;
            break;
        case 't':
            if (!ReadHalf(s, l, t.count >= 2, &r.half)) return false;
            break;
        default: break;   // g
        }
    }
    return true;
}

// --- the fast path's view of the pictures -------------------------------------

struct PictureShape {
    bool ok = true;                 // only fields the fast path can predict
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, half = 0;
    int yearDigits = 0;
    bool hour12 = false;
};

// A text the reader could take apart differently from how it was written
// (two numbers without a separator, a number followed by a digit, names)
// leaves the shape not ok.
void ExamineShape(const char* picture, bool timePart, bool halfSafe, PictureShape& shape) {
    PictureReader reader(picture);
    bool afterNumber = false;
    for (Token t = reader.Next(); t.kind != 0; t = reader.Next()) {
        if (t.kind == 'g') continue;   // writes nothing, so it separates nothing
        const bool numeric = t.kind != 'L' && t.kind != 't';
        if (afterNumber && (numeric || (t.kind == 'L' && IsDigit(t.ch)))) shape.ok = false;
        afterNumber = numeric;
        switch (t.kind) {
        case 'L': break;
        case 'd':
            if (t.count > 2 || timePart) shape.ok = false;
            ++shape.day;
            break;
        case 'M':
            if (t.count > 2 || timePart) shape.ok = false;
            ++shape.month;
            break;
        case 'y':
            if (timePart) shape.ok = false;
            shape.yearDigits = t.count <= 2 ? 2 : 4;
            ++shape.year;
            break;
        case 'h':
        case 'H':
            if (!timePart) shape.ok = false;
            shape.hour12 = t.kind == 'h';
            ++shape.hour;
            break;
        case 'm':
            if (!timePart) shape.ok = false;
            ++shape.minute;
            break;
        case 's':
            if (!timePart) shape.ok = false;
            ++shape.second;
            break;
        case 't':
            if (!timePart || !halfSafe) shape.ok = false;
            ++shape.half;
            break;
        default: break;
        }
    }
}

}  // namespace

// --- public ------------------------------------------------------------------

double EncodeDateTime(const DateTimeFields& f) {
    long long days, ms;
    if (f.year >= 1 && f.year <= 9999 && f.month >= 1 && f.month <= 12 &&
        static_cast<unsigned>(f.day + 100000) <= 200000u &&
        static_cast<unsigned>(f.hour) <= 1000u && static_cast<unsigned>(f.minute) <= 1000u &&
        static_cast<unsigned>(f.second) <= 1000u && static_cast<unsigned>(f.millisecond) <= 1000000u) {
        days = DaysFromCivilSmall(f.year, f.month, f.day) + EPOCH_OFFSET;
        ms = f.hour * 3600000 + f.minute * 60000 + f.second * 1000 + f.millisecond;
    } else {
        days = DaysFromCivil(f.year, f.month, f.day) + EPOCH_OFFSET;
        ms = f.hour * 3600000LL + f.minute * 60000LL + f.second * 1000LL +
             static_cast<long long>(f.millisecond);
    }
    // Each step stored as a double: on the x87 unit of a 32-bit build the
    // sum could otherwise keep extra bits in one caller and not in another,
    // and the fast and the text round trip must give the same double.
    volatile double fraction = static_cast<double>(ms) / 86400000.0;
    volatile double value = static_cast<double>(days) + fraction;
    return value;
}

DateTimeFields DecodeDateTime(double value) {
    // Outside 0001-01-01 .. 9999-12-31 nothing is meaningful; the clamp only
    // keeps the arithmetic defined.
    // NaN is tested apart: an ordered comparison with it would raise the
    // invalid-operation exception, which a host may have unmasked.
    if (std::isnan(value)) value = 0.0;
    if (value < -693593.0) value = -693593.0;
    if (value > 2958465.0) value = 2958465.0;
    // Rounding the whole count of milliseconds, not the fraction alone, lets
    // 23:59:59.9996 carry into the next day.
    const long long total = std::llround(value * 86400000.0);
    const long long days = FloorDiv(total, MS_PER_DAY);
    long long ms = total - days * MS_PER_DAY;
    DateTimeFields f;
    CivilFromDays(days - EPOCH_OFFSET, &f.year, &f.month, &f.day);
    f.hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    f.minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    f.second = static_cast<int>(ms / 1000);
    f.millisecond = static_cast<int>(ms % 1000);
    return f;
}

size_t FormatPicture(const DateTimeFields& f, const char* picture, const DateTimeLocale& locale,
                     char* out, size_t capacity) {
    Sink sink(out, capacity);
    WritePicture(f, picture, locale, sink);
    return sink.Finish();
}

size_t FormatDateTime(double value, const DateTimeLocale& locale, char* out, size_t capacity) {
    const DateTimeFields f = DecodeDateTime(value);
    Sink sink(out, capacity);
    WritePicture(f, locale.shortDate, locale, sink);
    if (!IsMidnight(f)) {
        sink.Put(' ');
        WritePicture(f, locale.longTime, locale, sink);
    }
    return sink.Finish();
}

bool ParseDateTime(const char* text, const DateTimeLocale& locale, double* value) {
    const char* s = text;
    Reading r;
    SkipBlanks(s);
    if (!ReadPicture(s, locale.shortDate, locale, r)) return false;
    SkipBlanks(s);
    if (*s != '\0') {
        if (!ReadPicture(s, locale.longTime, locale, r)) return false;
        SkipBlanks(s);
        if (*s != '\0') return false;
    }
    if (r.year < 1 || r.year > 9999 || r.month < 1 || r.month > 12 || r.day < 1 ||
        r.day > DaysInMonth(r.year, r.month))
        return false;
    if (r.twelveHour && r.half == 0 && r.hour == 12) r.hour = 0;
    if (r.twelveHour && r.half == 1 && r.hour < 12) r.hour += 12;
    DateTimeFields f;
    f.year = r.year;
    f.month = r.month;
    f.day = r.day;
    f.hour = r.hour;
    f.minute = r.minute;
    f.second = r.second;
    *value = EncodeDateTime(f);
    return true;
}

// --- round trip --------------------------------------------------------------

DateTimeRoundTrip::DateTimeRoundTrip(const DateTimeLocale& locale, bool manyValues) : locale_(locale) {
    // Make sure every picture and text is terminated, whatever the platform filled in.
    locale_.shortDate[sizeof locale_.shortDate - 1] = '\0';
    locale_.longTime[sizeof locale_.longTime - 1] = '\0';
    locale_.am[sizeof locale_.am - 1] = '\0';
    locale_.pm[sizeof locale_.pm - 1] = '\0';
    for (auto& n : locale_.monthNames) n[sizeof n - 1] = '\0';
    for (auto& n : locale_.monthAbbrev) n[sizeof n - 1] = '\0';
    for (auto& n : locale_.dayNames) n[sizeof n - 1] = '\0';
    for (auto& n : locale_.dayAbbrev) n[sizeof n - 1] = '\0';
    if (!manyValues) return;   // fast_ stays false

    // AM and PM can be told apart only when they differ at once; a blank or a
    // digit there could also be taken for a separator or a number.
    const char a = locale_.am[0], p = locale_.pm[0];
    const bool halfSafe = a != '\0' && p != '\0' && Lower(a) != Lower(p) && a != ' ' &&
                          p != ' ' && !IsDigit(a) && !IsDigit(p);
    PictureShape shape;
    ExamineShape(locale_.shortDate, false, halfSafe, shape);
    ExamineShape(locale_.longTime, true, halfSafe, shape);
    fast_ = shape.ok && shape.day <= 1 && shape.month <= 1 && shape.year <= 1 &&
            shape.hour <= 1 && shape.minute <= 1 && shape.second <= 1 && shape.half <= 1;
    keepDay_ = shape.day == 1;
    keepMonth_ = shape.month == 1;
    yearDigits_ = shape.year == 1 ? shape.yearDigits : 0;
    keepHour_ = shape.hour == 1;
    hour12_ = shape.hour12;
    ampm_ = shape.half == 1;
    keepMinute_ = shape.minute == 1;
    keepSecond_ = shape.second == 1;

    if (fast_) {
        // Insurance against a picture the shape rules above misjudge: the
        // fast path must give what the text gives, so try it on a spread of
        // values (one- and two-digit fields, both halves of the day, the
        // two-digit year window's ends, a leap day) before trusting it.
        static const int DATES[][3] = {{2000, 1, 1},  {2000, 2, 29}, {1999, 12, 31},
                                        {2049, 12, 31}, {2050, 1, 1},  {2010, 10, 10},
                                        {2100, 1, 1},  {1980, 1, 1},  {2096, 2, 29}};
        const int nDates = static_cast<int>(sizeof DATES / sizeof DATES[0]);
        for (int i = 0; i < 48 + nDates && fast_; ++i) {
            DateTimeFields f;
            f.year = DATES[i % nDates][0];
            f.month = DATES[i % nDates][1];
            f.day = DATES[i % nDates][2];
            if (i < 48) {
                f.hour = i % 24;
                f.minute = (i * 7) % 60;
                f.second = (i * 13 + 1) % 60;
            }
            DateTimeFields g;
            if (FastFields(f, &g) && EncodeDateTime(g) != ThroughText(f)) fast_ = false;
        }
    }
}

bool DateTimeRoundTrip::FastFields(const DateTimeFields& f, DateTimeFields* out) const {
    // Only values whose text is what the shape predicts: fields in range and
    // a year written with exactly four digits.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.year < 1000 || f.year > 9999 ||
        f.day > DaysInMonth(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 59 || f.millisecond != 0)
        return false;
    DateTimeFields g;
    if (yearDigits_ == 4) g.year = f.year;
    else if (yearDigits_ == 2) g.year = TwoDigitYear(f.year % 100, locale_.twoDigitYearMax);
    else g.year = YEAR_NOT_SHOWN;
    g.month = keepMonth_ ? f.month : 1;
    g.day = keepDay_ ? f.day : 1;
    if (g.day > DaysInMonth(g.year, g.month)) return false;   // the text would not read back
    if (IsMidnight(f)) {
        g.hour = g.minute = g.second = 0;   // the date is written alone
    } else {
        int h = 0;
        if (keepHour_) h = (hour12_ && !ampm_) ? (f.hour % 12 == 0 ? 12 : f.hour % 12) : f.hour;
        g.hour = h;
        g.minute = keepMinute_ ? f.minute : 0;
        g.second = keepSecond_ ? f.second : 0;
    }
    g.millisecond = 0;
    *out = g;
    return true;
}

double DateTimeRoundTrip::operator()(const DateTimeFields& f) const {
    if (fast_) {
        DateTimeFields g;
        if (FastFields(f, &g)) return EncodeDateTime(g);
    }
    return ThroughText(f);
}

double DateTimeRoundTrip::ThroughText(const DateTimeFields& f) const {
    // Large enough for the longest text two 79-character pictures can give
    // (a name of up to 39 characters for every four picture characters).
    char text[2048];
    const double value = EncodeDateTime(f);
    FormatDateTime(value, locale_, text, sizeof text);
    double back = 0;
    return ParseDateTime(text, locale_, &back) ? back : value;
}

}  // namespace talvin
