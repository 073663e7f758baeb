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
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' ||
              c == 'E'))
            return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v)) return false;
    *value = v;
    if (decimals) {
        size_t dot = s.find('.');
        size_t exp = s.find_first_of("eE");
        *decimals = dot == std::string::npos ? 0 : static_cast<int>((exp == std::string::npos ? s.size() : exp) - dot - 1);
    }
    return true;
}

struct Row {
    int line;
    int64_t time;
    double open, high, low, close;
    int64_t volume;
};

}  // namespace

CsvBars ParseCsvBars(const std::string& textIn, std::optional<int> digits, std::optional<int32_t> period) {
    CsvBars result;
    std::string text = textIn;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);   // a UTF-8 mark from spreadsheets

    std::vector<Row> rows;
    int maxDecimals = 0;
    char sep = 0;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    bool firstContent = true;
    auto fail = [&](int line, const std::string& why) {
        result.error = "line " + std::to_string(line) + ": " + why;
        result.bars.clear();
        return result;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::string line = Trim(raw);
        if (line.empty()) continue;
        if (!sep) sep = line.find(',') != std::string::npos   ? ','
                        : line.find(';') != std::string::npos ? ';'
                        : line.find('\t') != std::string::npos ? '\t'
                                                               : ',';
        std::vector<std::string> f = Split(line, sep);
        const bool first = firstContent;
        firstContent = false;

        // Where the prices start: after a date and a time, or after one
        // field holding both.
        size_t p;
        std::optional<int64_t> when;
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
            // A header names its columns; a line of numbers with a bad date
            // is a bad line, not a header.
            int numbers = 0;
            for (const std::string& field : f) {
                double v;
                if (ParseNumber(field, &v, nullptr)) ++numbers;
            }
            if (first && numbers < 4) {
                result.hadHeader = true;
                continue;
            }
            return fail(lineNo, "no date and time at the start: \"" + line.substr(0, 60) + "\"");
        }
        if (f.size() < p + 4) return fail(lineNo, "fewer than four prices");
        double v[4];
        for (int k = 0; k < 4; ++k) {
            int dec = 0;
            if (!ParseNumber(f[p + k], &v[k], &dec) || v[k] <= 0)
                return fail(lineNo, "price \"" + f[p + k] + "\" is not a positive number");
            maxDecimals = std::max(maxDecimals, dec);
        }
        Row r{lineNo, *when, v[0], v[1], v[2], v[3], 0};
        if (f.size() > p + 4 && !f[p + 4].empty()) {
            double vol;
            if (!ParseNumber(f[p + 4], &vol, nullptr) || vol < 0)
                return fail(lineNo, "volume \"" + f[p + 4] + "\" is not a number");
            r.volume = std::llround(vol);
        }
        if (!rows.empty() && r.time <= rows.back().time)
            return fail(lineNo, FormatServerTime(r.time) + " is not later than the bar before it");
        rows.push_back(r);
    }
    if (rows.empty()) {
        result.error = "no bars";
        return result;
    }
    result.digits = digits ? *digits : std::min(maxDecimals, 8);
    int64_t step = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        int64_t d = rows[i].time - rows[i - 1].time;
        if (step == 0 || d < step) step = d;
    }
    result.period = period ? *period : step > 0 ? static_cast<int32_t>(std::min<int64_t>(step, 86400 * 31)) : 60;
    for (const Row& r : rows) {
        Bar b;
        b.time = r.time;
        b.duration = result.period;
        b.open = ToPoints(r.open, result.digits);
        b.high = ToPoints(r.high, result.digits);
        b.low = ToPoints(r.low, result.digits);
        b.close = ToPoints(r.close, result.digits);
        b.volume = r.volume;
        if (b.high < std::max(b.open, b.close)) return fail(r.line, "high below open or close");
        if (b.low > std::min(b.open, b.close)) return fail(r.line, "low above open or close");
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
