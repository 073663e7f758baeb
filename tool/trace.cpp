#include "tool/trace.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tool/control_view.h"
#include "tool/format.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

namespace {

// Empty fields are kept, so a line ending in a TAB yields an empty last field; ParseTraceLine
// relies on that to recognise an empty journal field.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

bool Digits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t k = from; k < from + count; ++k) {
        if (s[k] < '0' || s[k] > '9') return false;
    }
    return true;
}

// "yyyy-mm-dd hh:mm:ss.mmm"
bool IsTraceTime(const std::string& s) {
    return s.size() == 23 && Digits(s, 0, 4) && s[4] == '-' && Digits(s, 5, 2) && s[7] == '-' && Digits(s, 8, 2) &&
           s[10] == ' ' && Digits(s, 11, 2) && s[13] == ':' && Digits(s, 14, 2) && s[16] == ':' && Digits(s, 17, 2) &&
           s[19] == '.' && Digits(s, 20, 3);
}

// On a mismatch value keeps its old content, so it may be read only after true.
bool Prefixed(const std::string& field, const char* prefix, std::string& value) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (field.compare(0, n, prefix) != 0) return false;
    value = field.substr(n);
    return true;
}

bool WholeNumber(const std::string& text, int64_t& value) {
    // At most 18 characters always fit an int64_t, so strtoll below cannot overflow. Signs other
    // than a leading minus, and blanks, fail the digit test.
    if (text.empty() || text.size() > 18) return false;
    size_t k = text[0] == '-' ? 1 : 0;
    if (k == text.size() || !Digits(text, k, text.size() - k)) return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

bool Duration(const std::string& text, double& ms) {
    if (text.empty()) return false;
    for (char c : text) {
        // Letting through digits and dots alone keeps out what strtod would also take: signs,
        // exponents, hexadecimal, "inf" and "nan". The end check below then refuses a text such as
        // "1.2.3".
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    }
    char* end = nullptr;
    errno = 0;
    ms = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && errno == 0 && std::isfinite(ms);
}

bool IsExportName(const std::string& s) {
    if (s.empty() || s.size() > 40) return false;
    for (char c : s) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

std::string Ms(double ms) { return Fixed(ms, 3); }

std::string CodesText(const ExportStats& e, const char* between) {
    std::string s;
    for (const auto& [code, count] : e.failuresByCode) {
        if (!s.empty()) s += between;
        s += std::to_string(code) + " x" + std::to_string(count);
    }
    return s;
}

// Each journalled call was counted under exactly one code, so the sum is the number of calls that
// wrote a journal line.
size_t Failures(const ExportStats& e) {
    size_t n = 0;
    for (const auto& entry : e.failuresByCode) n += entry.second;
    return n;
}

}  // namespace

bool ParseTraceLine(const std::string& input, TraceCall& call) {
    std::string line = input;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const std::vector<std::string> f = SplitTabs(line);
    // time, tid, name, arguments, result, ms, accesses, pauses, journal; an
    // argument or a LastError text holding a TAB makes more fields, so the
    // measured ones are taken from the end and "result=" marks the start
    // of the result.
    if (f.size() < 8) return false;
    // Fields are collected in a local, and the caller's call is assigned only once the whole line
    // has passed; a false return leaves it as it was.
    TraceCall c;
    if (!IsTraceTime(f[0])) return false;
    c.time = f[0];
    std::string v;
    int64_t n = 0;
    if (!Prefixed(f[1], "tid=", v) || !WholeNumber(v, n) || n < 0 || n > UINT32_MAX) return false;
    c.thread = static_cast<uint32_t>(n);
    if (!IsExportName(f[2])) return false;
    c.exportName = f[2];

    // One past the last field still to be read; it shrinks as the optional fields at the end are
    // taken off, the last one first.
    size_t end = f.size();
    // A call whose exchanges went on without the exchange lock ends with
    // one field more.
    if (Prefixed(f[end - 1], "unlocked=", v)) {
        if (!WholeNumber(v, n) || n <= 0 || n > UINT32_MAX) return false;
        c.unlockedExchanges = n;
        --end;
    }
    const std::string& lastField = f[end - 1];
    // An empty journal field means the call wrote no journal line, so journalled stays false.
    if (lastField.empty()) {
        --end;
    } else if (Prefixed(lastField, "journal=", v)) {
        if (!WholeNumber(v, n) || n < INT32_MIN || n > INT32_MAX) return false;
        c.journalled = true;
        c.journalCode = static_cast<int32_t>(n);
        --end;
    }
    // Without the journal field at all the line ends with pauses=.
    if (end < 8) return false;
    // In a plain line of nine fields the journal field is gone by now and end is 8: pauses is
    // field 7, accesses 6, ms 5, which leaves field 4 for the result.
    if (!Prefixed(f[end - 1], "pauses=", v) || !WholeNumber(v, c.pauses) || c.pauses < 0) return false;
    if (!Prefixed(f[end - 2], "accesses=", v) || !WholeNumber(v, c.accesses) || c.accesses < 0) return false;
    if (!Prefixed(f[end - 3], "ms=", v) || !Duration(v, c.ms)) return false;
    // Zero can stand for "not found" because the search starts at field 4, after time, tid, name
    // and at least one argument field.
    size_t resultAt = 0;
    for (size_t k = 4; k < end - 3; ++k) {
        if (f[k].compare(0, 7, "result=") == 0) {
            resultAt = k;
            break;
        }
    }
    if (resultAt == 0) return false;
    // The TABs that SplitTabs removed are put back: fields "a" and "b" before the result give the
    // arguments "a", TAB, "b". The result is joined again in the same way.
    for (size_t k = 3; k < resultAt; ++k) c.arguments += (k > 3 ? "\t" : "") + f[k];
    c.result = f[resultAt].substr(7);
    for (size_t k = resultAt + 1; k < end - 3; ++k) c.result += "\t" + f[k];
    call = std::move(c);
    return true;
}

double Median(const std::vector<double>& sorted) {
    if (sorted.empty()) return 0;
    const size_t n = sorted.size();
    // The input must already be sorted. 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    // The rank counts from 1. For five durations and p = 90, 4.5 rounds up to 5, the longest one.
    // The clamps keep the index inside the vector, for instance when p is 0.
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    if (rank < 1) rank = 1;
    if (rank > sorted.size()) rank = sorted.size();
    return sorted[rank - 1];
}

// The returned function holds the bare pointer and never closes it, so the file must stay open for
// as long as lines are drawn.
LineSource LinesOf(FILE* file) {
    return [file](std::string& line) {
        line.clear();
        char buffer[4096];
        bool any = false;
        // A line longer than the buffer arrives in several pieces, which are joined until one ends
        // with a newline.
        while (std::fgets(buffer, sizeof buffer, file)) {
            any = true;
            line += buffer;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                return true;
            }
        }
        // A last line without a newline still counts as a line; false comes only when nothing at
        // all was read.
        return any;
    };
}

LineSource LinesOf(const std::string& text) {
    // The position is shared because a std::function can be copied; all copies go on from the same
    // place instead of starting again.
    auto at = std::make_shared<size_t>(0);
    return [text, at](std::string& line) {
        // A final newline adds no empty line: "a\nb\n" gives "a" and "b", then false.
        if (*at >= text.size()) return false;
        const size_t end = text.find('\n', *at);
        line = text.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
        *at = end == std::string::npos ? text.size() : end + 1;
        return true;
    };
}

TraceSummary SummariseTrace(const LineSource& next, size_t slowestPerExport) {
    TraceSummary s;
    s.slowestPerExport = slowestPerExport;
    struct Gather {
        ExportStats stats;
        std::vector<double> durations;
    };
    std::map<std::string, Gather> byExport;
    std::string line;
    while (next(line)) {
        ++s.lines;
        if (s.lines == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::string bare = line;
        while (!bare.empty() && (bare.back() == '\r' || bare.back() == ' ')) bare.pop_back();
        if (bare.empty()) continue;
        TraceCall call;
        if (!ParseTraceLine(line, call)) {
            if (s.skipped++ == 0) s.firstSkippedLine = s.lines;
            continue;
        }
        call.lineNumber = s.lines;
        ++s.calls;
        if (s.first.empty() || call.time < s.first) s.first = call.time;
        if (call.time > s.last) s.last = call.time;
        Gather& g = byExport[call.exportName];
        g.stats.name = call.exportName;
        ++g.stats.calls;
        if (call.journalled) ++g.stats.failuresByCode[call.journalCode];
        g.durations.push_back(call.ms);
        // The slowest so far, longest first, earliest first among equals.
        auto& slow = g.stats.slowest;
        if (slowestPerExport == 0) continue;
        if (slow.size() < slowestPerExport || call.ms > slow.back().ms) {
            auto at = std::upper_bound(slow.begin(), slow.end(), call.ms,
                                       [](double ms, const TraceCall& c) { return ms > c.ms; });
            slow.insert(at, call);
            if (slow.size() > slowestPerExport) slow.pop_back();
        }
    }
    for (auto& [name, g] : byExport) {
        std::sort(g.durations.begin(), g.durations.end());
        g.stats.medianMs = Median(g.durations);
        g.stats.p90Ms = Percentile(g.durations, 90);
        g.stats.maxMs = g.durations.back();
        s.exports.push_back(std::move(g.stats));
    }
    std::stable_sort(s.exports.begin(), s.exports.end(),
                     [](const ExportStats& a, const ExportStats& b) { return a.calls > b.calls; });
    return s;
}

std::string RenderTraceText(const TraceSummary& s, const std::string& file) {
    std::string out = "trace " + file + ": " + std::to_string(s.calls) + (s.calls == 1 ? " call" : " calls");
    if (s.calls) out += " from " + s.first + " to " + s.last;
    out += "\n";
    if (s.skipped) {
        out += std::to_string(s.skipped) + (s.skipped == 1 ? " line" : " lines") +
               " skipped: not trace lines (the first is line " + std::to_string(s.firstSkippedLine) + ")\n";
    }
    if (s.exports.empty()) return out;
    Table t({"export", "calls", "failed", "journal codes", "median ms", "p90 ms", "max ms"},
            {true, false, false, true, false, false, false});
    for (const ExportStats& e : s.exports) {
        t.Add({e.name, std::to_string(e.calls), std::to_string(Failures(e)), CodesText(e, ", "), Ms(e.medianMs),
               Ms(e.p90Ms), Ms(e.maxMs)});
    }
    // Kept per export, not over the whole trace: the heading says so, and a
    // blank line parts one export's calls from the next one's.
    if (s.slowestPerExport == 0) return out + "\n" + t.Render();
    out += "\n" + t.Render() + "\nslowest calls of each export (at most " + std::to_string(s.slowestPerExport) +
           " per export, longest first):\n";
    bool firstGroup = true;
    for (const ExportStats& e : s.exports) {
        if (e.slowest.empty()) continue;
        if (!firstGroup) out += "\n";
        firstGroup = false;
        for (const TraceCall& c : e.slowest) {
            char ms[32];
            std::snprintf(ms, sizeof ms, "%12.3f ms", c.ms);
            out += std::string(ms) + "  " + c.time + "  tid=" + std::to_string(c.thread) + "  " + c.exportName + "(" +
                   protocol::ShowBytes(c.arguments) + ") = " + protocol::ShowBytes(c.result) +
                   (c.journalled ? "  journal " + std::to_string(c.journalCode) : "") + "  (line " +
                   std::to_string(c.lineNumber) + ")\n";
        }
    }
    return out;
}

std::string RenderTraceCsv(const TraceSummary& s) {
    Table t({"export", "calls", "failed", "journal codes", "median ms", "p90 ms", "max ms", "slowest at",
             "slowest arguments", "slowest result"});
    for (const ExportStats& e : s.exports) {
        // The list runs longest first, so its front is the slowest call. When no slowest calls
        // were kept, the last three cells stay empty.
        const TraceCall* slow = e.slowest.empty() ? nullptr : &e.slowest.front();
        t.Add({e.name, std::to_string(e.calls), std::to_string(Failures(e)), CodesText(e, "; "), Ms(e.medianMs),
               Ms(e.p90Ms), Ms(e.maxMs), slow ? slow->time : "", slow ? slow->arguments : "",
               slow ? slow->result : ""});
    }
    return t.RenderCsv();
}

}  // namespace talvin::tool
