// `talvin trace FILE`: the library's call trace (TALVIN2_TRACE) read back
// and summed up per export. One line per call, fields split by a TAB:
//
//   2026-12-24 21:22:07.123  tid=1234  HistoryKot  "EUR/USD", 60, 100  result=100
//   ms=12.345  accesses=7  pauses=3  journal=101 (or an empty field)
//   [unlocked=1: exchanges that went on without the exchange lock]
//
// Lines that are not of that form are skipped and counted, never fatal: a
// trace cut off by a crash or written by another version still reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace talvin::tool {

struct TraceCall {
    std::string time;        // local time with milliseconds, as written
    uint32_t thread = 0;
    std::string exportName;
    std::string arguments;   // as the call had them
    std::string result;      // after "result="
    double ms = 0;
    int64_t accesses = 0, pauses = 0;
    bool journalled = false;
    int32_t journalCode = 0;
    int64_t unlockedExchanges = 0;   // "unlocked=": exchanges made without the exchange lock
    size_t lineNumber = 0;
};

// False when the line is not a trace line.
bool ParseTraceLine(const std::string& line, TraceCall& call);

struct ExportStats {
    std::string name;
    size_t calls = 0;
    std::map<int32_t, size_t> failuresByCode;   // calls that wrote a journal line, by its code
    double medianMs = 0, p90Ms = 0, maxMs = 0;
    std::vector<TraceCall> slowest;             // longest first
};

struct TraceSummary {
    size_t lines = 0, calls = 0, skipped = 0;
    size_t firstSkippedLine = 0;
    std::string first, last;                    // times of the first and last call
    std::vector<ExportStats> exports;           // by number of calls, most first
    size_t slowestPerExport = 0;                // how many of its longest calls each export keeps
};

// Hands out one line after another (without its "\n"); false at the end.
using LineSource = std::function<bool(std::string& line)>;
LineSource LinesOf(FILE* file);                 // read in pieces, any line length
LineSource LinesOf(const std::string& text);

// slowestPerExport: how many of the longest calls each export keeps.
TraceSummary SummariseTrace(const LineSource& next, size_t slowestPerExport);

// The middle of the sorted durations (the mean of the two middle ones for
// an even count) and the nearest-rank percentile: the smallest value that
// at least p percent of the durations do not exceed.
double Median(const std::vector<double>& sorted);
double Percentile(const std::vector<double>& sorted, double p);

std::string RenderTraceText(const TraceSummary& summary, const std::string& file);
std::string RenderTraceCsv(const TraceSummary& summary);

}  // namespace talvin::tool
