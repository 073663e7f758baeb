/*
 * Reads price bars from separated text and yields either all of them or an error with no bars.
 * Parsing takes two passes: the first collects rows with prices as floating point, since the
 * number of decimals and the bar length are known only after the last line, and the second turns
 * them into whole points and checks each bar. The first line that is not blank fixes the separator
 * for the whole text and is the only one that may be a header. LoadCsvBars puts the reading of a
 * file in front of this.
 */
#include "papertrade/engine/csv_bars.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "advisor/whole_file.h"
#include "papertrade/engine/calendar.h"
#include "papertrade/engine/words.h"

namespace talvin::paper {

namespace {

// Empty fields are kept so that columns do not shift: "a,,b" gives three fields. Quotes have no
// special meaning.
std::vector<std::string> Split(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(Trim(cur));
    return out;
}

bool ParseNumber(const std::string& s, double* value, int* decimals) {
    if (s.empty()) return false;
    // strtod by itself would also take "nan", "inf", hexadecimal numbers and leading blanks; this
    // filter keeps them out.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E'))
            return false;
    // strtod sets errno on a range error but does not clear it, so an older error would otherwise
    // be taken for one of this number.
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v)) return false;
    *value = v;
    // Decimals are counted as written, trailing zeros included: "1.10" has 2, and "1.25e1" has 2
    // because the count stops at the exponent.
    if (decimals) {
        size_t dot = s.find('.');
        size_t exp = s.find_first_of("eE");
        *decimals = dot == std::string::npos ? 0 : static_cast<int>((exp == std::string::npos ? s.size() : exp) - dot - 1);
    }
    return true;
}

// Prices wait here as doubles until the digits are settled; the line number is kept for errors
// found in the second pass.
struct Row {
    int line;
    int64_t time;
    double open, high, low, close;
    int64_t volume;
};

char SeparatorOf(const std::string& line) {
    return line.find(',') != std::string::npos    ? ','
           : line.find(';') != std::string::npos  ? ';'
           : line.find('\t') != std::string::npos ? '\t'
                                                  : ',';
}

// What one line of a bar file is: a bar, the header, or an error.
struct LineRead {
    // BAD is the starting value, so an error path only has to fill in why and return.
    enum Kind { BAR, HEADER, BAD } kind = BAD;
    Row row{};
    int decimals = 0;   // the most decimals of its prices
    std::string why;    // BAD
};

LineRead ReadLine(const std::vector<std::string>& f, const std::string& line, int lineNo, bool first) {
    LineRead out;
    // Where the prices start: after a date and a time, or after one field
    // holding both.
    size_t p;
    std::optional<int64_t> when;
    // Six fields are the least for this layout: date, time and four prices. It is tried before the
    // layouts that start with a single field.
    if (f.size() >= 6 && ParseDate(f[0]) && ParseTimeOfDay(f[1])) {
        when = *ParseDate(f[0]) + *ParseTimeOfDay(f[1]);
        p = 2;
    } else if (f.size() >= 5 && ParseDateTime(f[0]) && f[0].find_first_of(" \tT") != std::string::npos) {
        when = ParseDateTime(f[0]);
        p = 1;
    } else if (f.size() >= 5 && ParseDate(f[0])) {
        when = ParseDate(f[0]);   // daily bars without a time column
        p = 1;
    } else {
        // A header names its columns; a line of numbers with a bad date is
        // a bad line, not a header.
        int numbers = 0;
        for (const std::string& field : f) {
            double v;
            if (ParseNumber(field, &v, nullptr)) ++numbers;
        }
        // "Date,Open,High,Low,Close" holds no numbers and passes as a header.
        // "32.13.2024,1.1,1.2,1.0,1.1" holds four, so it is reported as a bad line even at the
        // top.
        if (first && numbers < 4) {
            out.kind = LineRead::HEADER;
            return out;
        }
        out.why = "no date and time at the start: \"" + line.substr(0, 60) + "\"";
        return out;
    }
    if (f.size() < p + 4) {
        out.why = "fewer than four prices";
        return out;
    }
    double v[4];
    for (int k = 0; k < 4; ++k) {
        int dec = 0;
        if (!ParseNumber(f[p + k], &v[k], &dec) || v[k] <= 0) {
            out.why = "price \"" + f[p + k] + "\" is not a positive number";
            return out;
        }
        out.decimals = std::max(out.decimals, dec);
    }
    out.row = Row{lineNo, *when, v[0], v[1], v[2], v[3], 0};
    // The volume is optional: a missing or blank field leaves it at 0, and columns after it are
    // ignored.
    if (f.size() > p + 4 && !f[p + 4].empty()) {
        double vol;
        if (!ParseNumber(f[p + 4], &vol, nullptr) || vol < 0) {
            out.why = "volume \"" + f[p + 4] + "\" is not a number";
            return out;
        }
        out.row.volume = std::llround(vol);
    }
    out.kind = LineRead::BAR;
    return out;
}

// The bar length is the shortest step between two bars (a month at most).
int32_t PeriodOf(const std::vector<Row>& rows) {
    // Gaps such as weekends only lengthen steps, so the shortest one is the best measure: opens at
    // 0, 60 and 180 give 60. The rows must be in ascending order; a single row has no step and
    // gets 60 seconds.
    int64_t step = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        int64_t d = rows[i].time - rows[i - 1].time;
        if (step == 0 || d < step) step = d;
    }
    return step > 0 ? static_cast<int32_t>(std::min<int64_t>(step, 86400 * 31)) : 60;
}

}  // namespace

CsvBars ParseCsvBars(const std::string& textIn, std::optional<int> digits, std::optional<int32_t> period) {
    CsvBars result;
    std::string text = textIn;
    // Left in place, the mark would stick to the first field and its date would not parse.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);   // a UTF-8 mark from spreadsheets
    // Clears the bars because the second pass may fail after some have been stored.
    auto fail = [&](int line, const std::string& why) {
        result.error = "line " + std::to_string(line) + ": " + why;
        result.bars.clear();
        return result;
    };

    std::vector<Row> rows;
    int maxDecimals = 0;
    char sep = 0;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    bool firstContent = true;
    while (std::getline(in, raw)) {
        ++lineNo;
        // getline removes only the line feed, so files with Windows line ends still carry a
        // carriage return.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = Trim(raw);
        if (line.empty()) continue;
        if (!sep) sep = SeparatorOf(line);
        const LineRead r = ReadLine(Split(line, sep), line, lineNo, firstContent);
        firstContent = false;
        if (r.kind == LineRead::HEADER) {
            result.hadHeader = true;
            continue;
        }
        if (r.kind == LineRead::BAD) return fail(lineNo, r.why);
        maxDecimals = std::max(maxDecimals, r.decimals);
        // Equal times are refused as well as earlier ones: BarSeries searches by open time, and
        // PeriodOf relies on steps above zero.
        if (!rows.empty() && r.row.time <= rows.back().time)
            return fail(lineNo, FormatServerTime(r.row.time) + " is not later than the bar before it");
        rows.push_back(r.row);
    }
    if (rows.empty()) {
        result.error = "no bars";
        return result;
    }

    // The longest price decides: 1.1 and 1.0950 in one file give 4 digits. The cap of 8 applies
    // only to this derived value, not to digits passed in.
    result.digits = digits ? *digits : std::min(maxDecimals, 8);
    result.period = period ? *period : PeriodOf(rows);
    for (const Row& r : rows) {
        Bar b;
        b.time = r.time;
        b.duration = result.period;
        b.open = ToPoints(r.open, result.digits);
        b.high = ToPoints(r.high, result.digits);
        b.low = ToPoints(r.low, result.digits);
        b.close = ToPoints(r.close, result.digits);
        b.volume = r.volume;
        // The checks compare the converted points, since those are the values the bars carry from
        // here on.
        if (b.high < std::max(b.open, b.close)) return fail(r.line, "high below open or close");
        if (b.low > std::min(b.open, b.close)) return fail(r.line, "low above open or close");
        // Each price was positive as read, but too few digits can turn a small one into zero.
        // Testing the low is enough, as the checks above put it at or below the other three.
        if (b.low <= 0) return fail(r.line, "low rounds to zero at " + std::to_string(result.digits) + " digits");
        result.bars.push_back(b);
    }
    return result;
}

CsvBars LoadCsvBars(const std::string& path, std::optional<int> digits, std::optional<int32_t> period) {
    std::string text;
    if (!advisor::ReadWholeFile(path, text)) {
        CsvBars r;
        r.error = "cannot read " + path;
        return r;
    }
    CsvBars r = ParseCsvBars(text, digits, period);
    if (!r.error.empty()) r.error = path + ": " + r.error;
    return r;
}

}  // namespace talvin::paper
