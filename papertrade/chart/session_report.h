// The report of a paper session (report/report_html.h): the settings it
// ran with, the account at the end, the market's history and open list,
// and the balance and equity the window recorded. Portable, so the native
// tests read the very page the terminal writes.
#pragma once

#include <string>
#include <vector>

#include "papertrade/chart/chart_layout.h"
#include "papertrade/engine/market.h"
#include "papertrade/engine/settings.h"
#include "report/report_html.h"

namespace talvin::paper {

// A market order as the report lists it.
report::TradeRecord ReportRecord(const Order& o, int digits);

// writtenAt: the local time of writing, as the page shows it ("" leaves
// the line out).
report::ReportPage SessionReportPage(const Market& market, const Settings& settings,
                                     const std::vector<AccountCurve::Sample>& samples,
                                     const std::string& writtenAt = "");

// The page written whole to path (replacing what was there); false with
// *error when it cannot be.
bool WriteSessionReport(const std::string& path, const Market& market, const Settings& settings,
                        const std::vector<AccountCurve::Sample>& samples, const std::string& writtenAt,
                        std::string* error);

}  // namespace talvin::paper
