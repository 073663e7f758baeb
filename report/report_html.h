// The report of a run as one self-contained HTML page: what was run, the
// account at the end, the statistics (trade_stats.h), the balance and
// equity curve as inline SVG, and the tables of trades, of positions still
// open and of pending orders that never filled. Nothing is loaded from
// outside: no scripts, no style sheets, no pictures, no fonts.
//
// The markup is well-formed XML (every element closed, every attribute
// quoted), so that a test reads it with any XML parser. Each figure stands
// in a row <tr id="figure-ID">, each trade in <tr class="trade ...">; the
// curves are <polyline id="balance-curve"> and <polyline id="equity-curve">
// inside the plot <rect id="plot">.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "report/trade_stats.h"

namespace talvin::report {

// Colours of the page, as the picture tests look for them.
namespace page_color {
constexpr const char* PLOT = "#f7f7ee";      // the plot's background, found nowhere else
constexpr const char* BALANCE = "#5a5ab4";
constexpr const char* EQUITY = "#00a050";
constexpr const char* WIN = "#1fa83a";       // the result cell of a trade
constexpr const char* LOSS = "#d81b1b";
constexpr const char* EVEN = "#9a9a9a";
}  // namespace page_color

// The SVG's plot rectangle in its own pixels.
constexpr int SVG_WIDTH = 960, SVG_HEIGHT = 330;
constexpr int PLOT_LEFT = 90, PLOT_TOP = 12, PLOT_RIGHT = 948, PLOT_BOTTOM = 292;

struct AccountAtEnd {
    bool known = false;
    int64_t balanceCents = 0, equityCents = 0, marginCents = 0, freeMarginCents = 0;
};

struct EquitySample {
    int64_t time = 0;   // Unix seconds
    int64_t balanceCents = 0, equityCents = 0;
};

struct ReportPage {
    std::string title;
    std::string source;                                          // what wrote it
    std::string writtenAt;                                       // the local time it was written; the one line that differs between two runs of a test
    int64_t periodFrom = 0, periodTo = 0;                        // the period covered, Unix seconds server time; 0 0: unknown
    std::vector<std::pair<std::string, std::string>> settings;   // shown in this order
    AccountAtEnd account;
    std::vector<TradeRecord> history;   // as the terminal lists it (trades and orders that never filled)
    std::vector<TradeRecord> open;      // positions and pending orders still open
    std::vector<EquitySample> samples;  // the account over the run; empty when not recorded
    std::vector<std::string> notes;     // paragraphs under the statistics
};

// One line of the statistics.
struct Figure {
    std::string id;      // figure-ID in the page
    std::string label;
    std::string value;
};
std::vector<Figure> Figures(const Statistics& s);

// The page's statistics: the trades of its history, the balance at the end
// (the account's, else the last sample's), the equity of its samples.
Statistics PageStatistics(const ReportPage& page);

std::string RenderReport(const ReportPage& page);

// Text forms shared with the tests.
std::string MoneyText(int64_t cents);          // "-12.30"
std::string TimeText(int64_t unixSeconds);     // "2024.01.02 08:15:00"
std::string PriceText(double price, int digits);
std::string HtmlEscape(const std::string& text);

}  // namespace talvin::report
