// `talvin report`: the statistics of an account (report/trade_stats.h) from
// what the library returns — HistoryPos, OpenPos and Account — printed, and
// written as the same self-contained HTML page the paper terminal writes.
// Works against any terminal, real or paper.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "report/report_html.h"
#include "tool/seam.h"

namespace talvin::tool {

// Writes the page to outPath (relative: to the working folder) and prints
// the figures to out; failures to err. Returns the exit code.
int RunReportCommand(const Exports& api, const std::string& outPath, FILE* out, FILE* err);

// A record of OpenPos or HistoryPos in the report's terms.
report::TradeRecord ReportRecordOf(const TalvinPosition& p);

// What the report says about its own limits, on the page and after the figures.
extern const char* const REPORT_NOTE;

constexpr const char* DEFAULT_REPORT_FILE = "talvin-report.html";

}  // namespace talvin::tool
