/*
 * Turns date-times, prices, byte fields and tables into text, and reads numbers, timeframes and
 * command-line options back. The functions share no state. Both time texts end in CivilText, which
 * wants a day count from 1970-01-01 and a second within that day, so each caller splits and shifts
 * its value first. Price joins SymbolDigits and Fixed, and ParseTimeframe falls back on ParseInt.
 * Table gathers rows first and measures them when rendering, so rows may still be added between
 * two renderings.
 */
#include "tool/format.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "talvin2_civil_date.h"

namespace talvin::tool {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t UNIX_EPOCH_DAY = 25569;          // 1970-01-01 as a date-time
constexpr double FIRST_DAY = -693593.0;            // 0001-01-01
constexpr double DAY_AFTER_LAST = 2958466.0;       // 10000-01-01

// secondOfDay must lie in 0..86399, which both callers see to: 3661 gives 01:01:01.
std::string CivilText(int64_t daysSince1970, int64_t secondOfDay) {
    const civil::CivilDate date = civil::CivilFromDays<int64_t>(daysSince1970);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return b;
}

}  // namespace

std::string DateTimeText(double value) {
    // Tested before the cast to int64_t below, which is undefined for a NaN or a value the integer
    // cannot hold.
    if (!std::isfinite(value) || value < FIRST_DAY || value >= DAY_AFTER_LAST) {
        return "invalid (" + Exact(value) + ")";
    }
    // A negative date-time keeps its time of day as a positive fraction:
    // -1.25 is 1899-12-29 06:00, the day before the epoch at a quarter day.
    double whole = std::trunc(value);
    // trunc cuts toward zero, so -1.25 splits into day -1 and 0.25, or 21600 seconds. floor would
    // give -2 and 0.75, another moment.
    double fraction = std::fabs(value - whole);
    int64_t day = static_cast<int64_t>(whole);
    int64_t second = std::llround(fraction * SECONDS_PER_DAY);
    // Rounding can fill the day: 0.999999 x 86400 is 86399.91, which becomes 86400. That is
    // 00:00:00 of the next day, and without the carry the text would show hour 24.
    if (second >= SECONDS_PER_DAY) {
        second -= SECONDS_PER_DAY;
        day += 1;
    }
    return CivilText(day - UNIX_EPOCH_DAY, second);
}

std::string UnixTimeText(uint32_t unixSeconds) {
    // Widened to signed 64 bits so that times past 2^31 - 1 stay positive: 2147483648 splits into
    // 24855 days and 11648 seconds, 03:14:08.
    const int64_t s = unixSeconds;
    return CivilText(s / SECONDS_PER_DAY, s % SECONDS_PER_DAY);
}

std::string Fixed(double value, int decimals) {
    // Room for the 309 whole digits of the largest double with sign, point and 88 decimals;
    // snprintf cuts off what goes beyond.
    char b[400];
    std::snprintf(b, sizeof b, "%.*f", decimals, value);
    return b;
}

int SymbolDigits(const std::string& symbol) {
    // The block form as the library makes it: trimmed, capitals, and with
    // a slash the fourth character dropped (USD/JPY is USDJPY).
    size_t b = 0, e = symbol.size();
    while (b < e && static_cast<unsigned char>(symbol[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(symbol[e - 1]) <= 0x20) --e;
    std::string s = symbol.substr(b, e - b);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (s.size() > 3 && s[3] == '/') s.erase(3, 1);
    // The currencies are the first six letters after a broker's prefix of
    // other characters; the quote currency is the second three.
    size_t at = 0;
    while (at < s.size() && !(s[at] >= 'A' && s[at] <= 'Z')) ++at;
    // The length test guards the compare, which throws when it starts past the end. ".USDJPYm" is
    // ".USDJPYM" by now: at is 1, seven characters remain, and the three from index 4 are JPY, so
    // 3. Names too short for two currencies get 5.
    return s.size() - at >= 6 && s.compare(at + 3, 3, "JPY") == 0 ? 3 : 5;
}

std::string Price(double value, const std::string& symbol) { return Fixed(value, SymbolDigits(symbol)); }

std::string Exact(double value) {
    char b[64];
    // Seventeen significant digits bring back any finite double, so the loop cannot end on a text
    // that reads differently. 0.1 stops at one digit, 1.1025 at five. A NaN equals nothing, itself
    // included, hence the separate test that ends the loop at once.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(b, sizeof b, "%.*g", precision, value);
        if (!std::isfinite(value) || std::strtod(b, nullptr) == value) break;
    }
    return b;
}

bool ParseInt(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    // Checked by hand because strtoll skips leading blanks and stops quietly at trailing
    // characters, so " 12x" would pass as 12.
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    // strtoll sets errno on overflow but does not clear it on success; a leftover ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // Two limits: 2147483648 fits 64 bits and fails the int32 test, a number of thirty digits
    // fails by ERANGE. value is written on success alone.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool ParseReal(const std::string& input, double& value) {
    std::string text = input;
    // "1,5" becomes 1.5. "1,234.5" has a point, keeps its comma and is refused by the character
    // check below.
    if (text.find('.') == std::string::npos) {
        std::replace(text.begin(), text.end(), ',', '.');
    }
    if (text.empty()) return false;
    // strtod alone would take "inf", "nan" and hexadecimal forms.
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
            return false;
        }
    }
    if (!digit) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The end test refuses what the character check lets through, such as "1-2", "1e" or "1.2.3",
    // where strtod stops early. The finite test refuses an overflow such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ParseTimeframe(const std::string& text, int32_t& minutes) {
    static const struct { const char* name; int32_t minutes; } NAMES[] = {
        {"M1", 1}, {"M5", 5}, {"M15", 15}, {"M30", 30}, {"H1", 60},
        {"H4", 240}, {"D1", 1440}, {"W1", 10080}, {"MN", 43200}, {"MN1", 43200},
    };
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto& n : NAMES) {
        if (upper == n.name) {
            minutes = n.minutes;
            return true;
        }
    }
    // Minutes are not limited to the table's: "7" gives 7.
    return ParseInt(text, minutes);
}

bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionRule>& rules,
               ParsedArgs& out, std::string& error) {
    // Cleared first, so one ParsedArgs can serve again. After a failure it holds what was taken
    // before the bad argument.
    out = ParsedArgs{};
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool looksNumeric = a.size() >= 2 && a[0] == '-' &&
                                  ((a[1] >= '0' && a[1] <= '9') || a[1] == '.');
        // An empty text and a lone "-" are positionals too. After "--" everything lands here, even
        // "--help".
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-" || looksNumeric) {
            out.positionals.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            out.help = true;
            continue;
        }
        if (a.size() < 3 || a[1] != '-') {
            error = "unknown option " + a;
            return false;
        }
        std::string name = a.substr(2);
        std::string value;
        bool inlineValue = false;
        // The first "=" splits, so "--name=a=b" has the value "a=b", and "--name=" gives an empty
        // value that still counts as given.
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            inlineValue = true;
        }
        auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&](const OptionRule& s) { return s.name == name; });
        if (rule == rules.end()) {
            error = "unknown option --" + name;
            return false;
        }
        if (out.options.count(name)) {
            error = "option --" + name + " given twice";
            return false;
        }
        if (rule->takesValue) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    error = "option --" + name + " needs a value";
                    return false;
                }
                // Taken as it stands, so a value may begin with "-", as a negative number does.
                // Moving i on keeps the loop from reading it again as an argument.
                value = args[++i];
            }
        } else if (inlineValue) {
            error = "option --" + name + " takes no value";
            return false;
        }
        out.options[name] = value;
    }
    return true;
}

std::string BoundedText(const char* bytes, size_t capacity) {
    const void* nul = std::memchr(bytes, 0, capacity);
    size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : capacity;
    return std::string(bytes, n);
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    // Quotes inside are doubled: the two characters 5" become "5""".
    std::string r = "\"";
    for (char c : text) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

Table::Table(std::vector<std::string> header, std::vector<bool> leftAligned)
    : header_(std::move(header)), left_(std::move(leftAligned)) {
    left_.resize(header_.size(), false);
}

void Table::Add(std::vector<std::string> row) {
    // Brings the row to the header's length, adding empty cells or dropping surplus ones. Both
    // renderers index by column and rely on this.
    row.resize(header_.size());
    rows_.push_back(std::move(row));
}

std::string Table::Render() const {
    std::vector<size_t> width(header_.size());
    for (size_t c = 0; c < header_.size(); ++c) width[c] = header_[c].size();
    for (const auto& row : rows_) {
        // Widths count bytes, and each row is measured before the first line is built, so the
        // padding subtraction below cannot wrap below zero.
        for (size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string s;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c) s += "  ";
            std::string pad(width[c] - cells[c].size(), ' ');
            // A left-aligned last column gets no padding, which keeps blanks off the line's end.
            s += left_[c] ? cells[c] + (c + 1 < cells.size() ? pad : "") : pad + cells[c];
        }
        return s + "\n";
    };
    std::string out = line(header_);
    for (const auto& row : rows_) out += line(row);
    return out;
}

std::string Table::RenderCsv() const {
    auto line = [](const std::vector<std::string>& cells) {
        std::string s;
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c) s += ',';
            s += CsvField(cells[c]);
        }
        return s + "\n";
    };
    std::string out = line(header_);
    for (const auto& row : rows_) out += line(row);
    return out;
}

}  // namespace talvin::tool
