/*
 * Turns a ReportPage into one self-contained HTML page, returned as a string, with the curve drawn
 * as inline SVG. RenderReport drives it: PageStatistics settles the closing balance and has the
 * figures computed, Figures turns them into labelled text, Svg draws the balance and equity, and
 * Row with RecordCells builds the tables. Money travels as whole cents and becomes text at the
 * last moment through MoneyText, while averages, which are fractions of a cent, go through Cents.
 * Text from the page passes HtmlEscape where it is put in, because Row and the string joins add it
 * as it stands. The functions keep no state between calls apart from constant tables.
 */
#include "report/report_html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "talvin2_civil_date.h"
#include "talvin2_protocol.h"
#include "talvin_version.h"

namespace talvin::report {

namespace {

// Rounding can leave a minus sign on nothing: -0.001 prints as "-0.00", which is turned into
// "0.00" so that a figure doesn't look like a small loss.
std::string Fixed2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::string(buf) == "-0.00" ? "0.00" : buf;
}

// Takes a double because averages fall between cents: 1234.5 cents is divided to 12.345 and then
// rounded to two places. Whole amounts use MoneyText, which stays in integers.
std::string Cents(double cents) { return Fixed2(cents / 100.0); }

std::string Count(int n) { return std::to_string(n); }

std::string LotsText(double lots) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", lots);
    return buf;
}

// A stop loss or take profit of exactly 0 stands for no level and shows as a dash; other values
// print with the symbol's digits.
std::string LevelText(double price, int digits) { return price == 0 ? "-" : PriceText(price, digits); }

// A reason without a name still shows its number, for instance "reason 99" if that code has none,
// so the row keeps the information. The result is not escaped here; the callers do that.
std::string Ended(const TradeRecord& r) {
    const char* name = TalvinReasonName(r.reason);
    return name ? name : "reason " + std::to_string(r.reason);
}

// The three words are also class names in RenderReport's style sheet, which colours the result
// cell by them, so a change here needs the same change there.
const char* ResultClass(int64_t cents) { return cents > 0 ? "win" : cents < 0 ? "loss" : "even"; }

// The grid times together with the step that was chosen, since RoundTimeText needs the step to
// decide how long a label must be.
struct RoundTimes {
    int64_t step = 60;
    std::vector<int64_t> at;
};

// Where a time and a value of the curve stand in the SVG.
struct Scale {
    // The ends of both ranges. X and Y divide by their differences, so t1 must be above t0 and v1
    // above v0; Svg sees to both before it uses them.
    int64_t t0 = 0, t1 = 1;
    int64_t v0 = 0, v1 = 1;
    // t0 lands on PLOT_LEFT + 2 and t1 on PLOT_RIGHT - 3, which keeps a line two pixels wide
    // inside the plot at both ends.
    int X(int64_t t) const {
        return PLOT_LEFT + 2 +
               static_cast<int>(std::llround(static_cast<double>(t - t0) * (PLOT_RIGHT - PLOT_LEFT - 5) /
                                             static_cast<double>(t1 - t0)));
    }
    // SVG counts y downwards, so the value is subtracted from the bottom: v0 lands on PLOT_BOTTOM
    // - 3 and v1 on PLOT_TOP + 3.
    int Y(int64_t v) const {
        return PLOT_BOTTOM - 3 -
               static_cast<int>(std::llround(static_cast<double>(v - v0) * (PLOT_BOTTOM - PLOT_TOP - 6) /
                                             static_cast<double>(v1 - v0)));
    }
};

// Gives the form a polyline's points attribute takes, such as "62,300 80,290": a comma within a
// pair and a space between pairs.
std::string Points(const std::vector<std::pair<int, int>>& pts) {
    std::string out;
    for (const auto& [x, y] : pts) {
        if (!out.empty()) out += ' ';
        out += std::to_string(x) + "," + std::to_string(y);
    }
    return out;
}

// Money at a round step (1, 2 or 5 times a power of ten cents) that gives
// three to seven lines within [lo, hi].
std::vector<int64_t> RoundValues(int64_t lo, int64_t hi) {
    std::vector<int64_t> out;
    if (hi <= lo) return out;
    // The division drops its remainder, so a quotient of 6 means at most seven multiples of the
    // step lie within the range.
    auto fits = [&](int64_t step) { return (hi - lo) / step <= 6; };
    int64_t power = 1;
    while (!fits(5 * power)) power *= 10;
    // The loop stops at the first power whose fivefold fits, and the smallest fitting step of that
    // power is taken. For 997500 to 1052500 the range is 55000: 5000 gives 11 and fails, 50000
    // gives 1 and fits, so power is 10000. That fits by itself with 5, and the lines run from
    // 1000000 to 1050000.
    const int64_t step = fits(power) ? power : fits(2 * power) ? 2 * power : 5 * power;
    // Negating before and after FloorDiv rounds up, so the first line is the lowest multiple of
    // the step not below lo, for negative amounts too: lo = -250 with step 100 starts at -200.
    for (int64_t v = -civil::FloorDiv<int64_t>(-lo, step) * step; v <= hi; v += step) out.push_back(v);
    return out;
}

// Times at a round step (minutes to months of the server's calendar), at
// most eight across the plot.
RoundTimes RoundTimesWithin(int64_t t0, int64_t t1) {
    static const int64_t STEPS[] = {60,       300,       900,       1800,      3600,       2 * 3600,
                                    3 * 3600, 6 * 3600,  12 * 3600, 86400,     2 * 86400,  7 * 86400,
                                    14 * 86400, 28 * 86400, 91 * 86400, 364 * 86400};
    RoundTimes r;
    // Takes the first step that divides the span at most seven times. A span of one day gives 8 at
    // three hours, which is too many, and 4 at six hours, which is used. If none fits, the last
    // step stays.
    for (int64_t step : STEPS) {
        r.step = step;
        if ((t1 - t0) / step <= 7) break;
    }
    // Weeks start on Monday (1970.01.05 was one), the rest at multiples of
    // the step from midnight.
    const int64_t origin = r.step >= 7 * 86400 ? 4 * 86400 : 0;
    // Rounds t0 up to the next grid time, counted from origin. With t0 = 1000 and a step of 300
    // the first is 1200. With weekly steps and t0 at 1970.01.08 it is 1970.01.12, a Monday.
    int64_t t = civil::FloorDiv<int64_t>(t0 - origin + r.step - 1, r.step) * r.step + origin;
    for (; t <= t1; t += r.step) r.at.push_back(t);
    return r;
}

// A label as long as the step needs: dates for steps of a day or more.
std::string RoundTimeText(int64_t t, int64_t step) {
    // The cuts below count characters in TimeText's layout with a four-digit year, so they must
    // change along with that format. Midnight gets its date even among shorter steps, which marks
    // where a day begins.
    const std::string full = TimeText(t);   // 2024.01.02 08:15:00
    if (step >= 86400) return full.substr(0, 10);
    if (t % 86400 == 0) return full.substr(0, 10);
    return full.substr(5, 11);              // 01.02 08:15
}

// Draws in the order things should lie, as SVG paints later elements over earlier ones: plot area,
// grid, equity, then balance on top. The scale has to be complete before the first call of X or Y.
std::string Svg(const ReportPage& page, const std::vector<CurvePoint>& balance, int64_t balanceNow) {
    Scale sc;
    std::vector<int64_t> times, values;
    for (const CurvePoint& p : balance) times.push_back(p.time), values.push_back(p.cents);
    // Both values of a sample widen the range so that the two curves share one scale. The sample's
    // balance is not drawn from here; the balance line comes from the curve passed in.
    for (const EquitySample& s : page.samples) {
        times.push_back(s.time);
        values.push_back(s.equityCents);
        values.push_back(s.balanceCents);
    }
    // With neither trades nor samples there is nothing to take a minimum of, and min_element would
    // return an end iterator that must not be read. One stand-by entry in each list gives a flat
    // line at the present balance.
    if (values.empty()) values.push_back(balanceNow);
    if (times.empty()) times.push_back(0);
    sc.t0 = *std::min_element(times.begin(), times.end());
    // A single moment would make t1 equal to t0 and X would divide by zero, so the span is at
    // least one second.
    sc.t1 = std::max(sc.t0 + 1, *std::max_element(times.begin(), times.end()));
    const int64_t lo = *std::min_element(values.begin(), values.end());
    const int64_t hi = *std::max_element(values.begin(), values.end());
    // Room above and below the curve: a twentieth of the range, but at least 100 cents. A balance
    // flat at 1000000 cents thus gets 999900 to 1000100 and runs through the middle, and v1 stays
    // above v0.
    const int64_t air = std::max<int64_t>(100, (hi - lo) / 20);
    sc.v0 = lo - air;
    sc.v1 = hi + air;

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(SVG_WIDTH) +
                      "\" height=\"" + std::to_string(SVG_HEIGHT) + "\" viewBox=\"0 0 " +
                      std::to_string(SVG_WIDTH) + " " + std::to_string(SVG_HEIGHT) +
                      "\" shape-rendering=\"crispEdges\" font-family=\"monospace\" font-size=\"12\">\n";
    svg += "<rect id=\"plot\" x=\"" + std::to_string(PLOT_LEFT) + "\" y=\"" + std::to_string(PLOT_TOP) +
           "\" width=\"" + std::to_string(PLOT_RIGHT - PLOT_LEFT) + "\" height=\"" +
           std::to_string(PLOT_BOTTOM - PLOT_TOP) + "\" fill=\"" + page_color::PLOT + "\" />\n";
    for (const int64_t v : RoundValues(sc.v0, sc.v1)) {
        const int y = sc.Y(v);
        svg += "<line class=\"value-grid\" x1=\"" + std::to_string(PLOT_LEFT) + "\" y1=\"" + std::to_string(y) +
               "\" x2=\"" + std::to_string(PLOT_RIGHT - 1) + "\" y2=\"" + std::to_string(y) +
               "\" stroke=\"#dddddd\" stroke-width=\"1\" />\n";
        svg += "<text class=\"value-label\" x=\"" + std::to_string(PLOT_LEFT - 6) + "\" y=\"" + std::to_string(y + 4) +
               "\" text-anchor=\"end\" fill=\"#303030\">" + MoneyText(v) + "</text>\n";
    }
    const RoundTimes grid = RoundTimesWithin(sc.t0, sc.t1);
    for (const int64_t t : grid.at) {
        const int x = sc.X(t);
        // The line runs four pixels below the plot and so serves as the tick mark for its label.
        svg += "<line class=\"time-grid\" x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(PLOT_TOP) +
               "\" x2=\"" + std::to_string(x) + "\" y2=\"" + std::to_string(PLOT_BOTTOM + 4) +
               "\" stroke=\"#dddddd\" stroke-width=\"1\" />\n";
        svg += "<text class=\"time-label\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(PLOT_BOTTOM + 18) +
               "\" text-anchor=\"middle\" fill=\"#303030\">" + RoundTimeText(t, grid.step) + "</text>\n";
    }
    if (!page.samples.empty()) {
        std::vector<std::pair<int, int>> eq;
        for (const EquitySample& s : page.samples) eq.emplace_back(sc.X(s.time), sc.Y(s.equityCents));
        // A polyline of one point draws no line, so a lone sample gets a second point one pixel to
        // the right.
        if (eq.size() == 1) eq.emplace_back(eq.front().first + 1, eq.front().second);
        svg += "<polyline id=\"equity-curve\" points=\"" + Points(eq) + "\" fill=\"none\" stroke=\"" +
               page_color::EQUITY + "\" stroke-width=\"2\" />\n";
    }
    // The balance as steps: it moves only when a trade closes.
    std::vector<std::pair<int, int>> bal;
    std::vector<CurvePoint> steps = balance;
    // Without a curve point the present balance is drawn as a level line from t0 to t1, and
    // steps.back() below has something to read.
    if (steps.empty()) steps.push_back({sc.t0, balanceNow});
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i == 0) {
            // The first value is drawn from the left edge, whatever its own time is, so the line
            // spans the plot even if the samples begin earlier.
            bal.emplace_back(sc.X(sc.t0), sc.Y(steps[0].cents));
            continue;
        }
        // Each change takes two points at the same x: the old value, which ends the level stretch,
        // then the new one, which makes the upright. Joining the new values alone would draw
        // slopes.
        bal.emplace_back(sc.X(steps[i].time), sc.Y(steps[i - 1].cents));
        bal.emplace_back(sc.X(steps[i].time), sc.Y(steps[i].cents));
    }
    bal.emplace_back(sc.X(sc.t1), sc.Y(steps.back().cents));
    svg += "<polyline id=\"balance-curve\" points=\"" + Points(bal) + "\" fill=\"none\" stroke=\"" +
           page_color::BALANCE + "\" stroke-width=\"2\" />\n";
    svg += "</svg>\n";
    return svg;
}

// Cells and attrs go in unescaped, so the caller escapes the text, and attrs must begin with a
// space because it follows "<tr" directly.
std::string Row(const std::vector<std::string>& cells, const std::string& attrs = "", const char* cell = "td") {
    std::string out = "<tr" + attrs + ">";
    for (const std::string& c : cells) out += std::string("<") + cell + ">" + c + "</" + cell + ">";
    return out + "</tr>\n";
}

// The empty first heading stands over the coloured result cell that closed trades have. The list
// is built once and shared, so a caller that needs other headings works on a copy.
const std::vector<std::string>& TradeHeader() {
    static const std::vector<std::string> h = {"", "ticket", "symbol", "type", "lots", "open time", "open price",
                                               "stop loss", "take profit", "close time", "close price", "profit",
                                               "how it ended"};
    return h;
}

// Gives twelve cells in the order of TradeHeader without its empty first entry; the two must be
// changed together. For an open position the close time becomes a dash and the ending "open",
// while closePrice and profitCents are still printed.
std::vector<std::string> RecordCells(const TradeRecord& r, bool closed) {
    return {std::to_string(r.ticket),
            HtmlEscape(r.symbol),
            HtmlEscape(TalvinOrderTypeName(r.type)),
            LotsText(r.lots),
            TimeText(r.openTime),
            PriceText(r.openPrice, r.digits),
            LevelText(r.stopLoss, r.digits),
            LevelText(r.takeProfit, r.digits),
            closed ? TimeText(r.closeTime) : "-",
            PriceText(r.closePrice, r.digits),
            MoneyText(r.profitCents),
            closed ? HtmlEscape(Ended(r)) : "open"};
}

}  // namespace

// The sign is written apart from the digits because integer division would lose it for small
// amounts: -5 / 100 is 0, yet -5 cents must read "-0.05".
std::string MoneyText(int64_t cents) {
    const int64_t a = cents < 0 ? -cents : cents;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

// FloorDiv rounds towards the earlier day, so sec stays within 0 to 86399 for times before 1970 as
// well: -1 gives day -1 and second 86399, which reads 1969.12.31 23:59:59.
std::string TimeText(int64_t t) {
    const int64_t days = civil::FloorDiv<int64_t>(t, 86400);
    const int64_t sec = t - days * 86400;
    const civil::CivilDate d = civil::CivilFromDays<int64_t>(days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d", d.year, d.month, d.day,
                  static_cast<int>(sec / 3600), static_cast<int>(sec / 60 % 60), static_cast<int>(sec % 60));
    return buf;
}

// Digits are held within 0 to 10, so an odd value in a record cannot ask for a negative or very
// long precision. A price of 1.1 with 5 digits reads "1.10000".
std::string PriceText(double price, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, std::min(digits, 10)), price);
    return buf;
}

// Works byte by byte and leaves bytes from 0x80 up as they are, which suits a single-byte code
// page. The single quote is not replaced, so attributes that hold escaped text must use double
// quotes.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            // The cast matters where char is signed: a Cyrillic letter's byte would otherwise be
            // negative, count as below 0x20 and be written as a code. A real control byte 0x01
            // becomes the four visible characters \x01.
            default:
                // Control bytes have no place in XML text.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// The order here is the order of the rows. Each id becomes part of an element id in the page and
// is not escaped, so it must be unique and plain. A missing optional value is put into words, so
// that it cannot be mistaken for a zero.
std::vector<Figure> Figures(const Statistics& s) {
    auto money = [](const std::optional<int64_t>& c) { return c ? MoneyText(*c) : std::string("none"); };
    auto average = [](const std::optional<double>& c) { return c ? Cents(*c) : std::string("none"); };
    std::vector<Figure> f = {
        {"trades", "Trades", Count(s.trades)},
        {"winners", "Winners (profit above 0)", Count(s.winners)},
        {"losers", "Losers (profit below 0)", Count(s.losers)},
        {"even", "Neither (profit exactly 0)", Count(s.even)},
        {"gross-profit", "Gross profit", MoneyText(s.grossProfitCents)},
        {"gross-loss", "Gross loss", MoneyText(s.grossLossCents)},
        {"net-profit", "Net profit", MoneyText(s.netProfitCents)},
        {"profit-factor", "Profit factor", s.profitFactor ? Fixed2(*s.profitFactor) : std::string("no losses")},
        {"expected-payoff", "Expected payoff", s.expectedPayoff ? Cents(*s.expectedPayoff) : std::string("no trades")},
        {"start-balance", "Balance before the first trade", MoneyText(s.startBalanceCents)},
        {"balance-drawdown", "Maximal drawdown of the balance", MoneyText(s.balanceDrawdown.cents)},
        {"balance-drawdown-percent", "Maximal drawdown of the balance, % of its peak",
         Fixed2(s.balanceDrawdown.percent) + "%"},
    };
    // The equity rows appear only when there is an equity drawdown, so the position of later rows
    // varies; a row is found by its id.
    if (s.equityDrawdown) {
        f.push_back({"equity-drawdown", "Maximal drawdown of the equity", MoneyText(s.equityDrawdown->cents)});
        f.push_back({"equity-drawdown-percent", "Maximal drawdown of the equity, % of its peak",
                     Fixed2(s.equityDrawdown->percent) + "%"});
    }
    // A count with its part of the whole: 3 of 8 gives "3 (37.50%)". With a whole of 0 the
    // percentage is left out, which avoids the division by zero.
    auto share = [](int part, int whole) {
        return Count(part) + (whole > 0 ? " (" + Fixed2(100.0 * part / whole) + "%)" : std::string());
    };
    // Unlike share, this shows the whole and the percentage won: 10 trades with 6 winners give "10
    // (60.00% won)".
    auto side = [](int trades, int won) {
        return Count(trades) + (trades > 0 ? " (" + Fixed2(100.0 * won / trades) + "% won)" : std::string());
    };
    auto relative = [](const Drawdown& d) { return Fixed2(d.percent) + "% (" + MoneyText(d.cents) + ")"; };
    auto run = [](const std::optional<double>& r) { return r ? Fixed2(*r) : std::string("none"); };
    f.push_back({"balance-relative-drawdown", "Relative drawdown of the balance: largest % fall (its money)",
                 relative(s.balanceRelative)});
    if (s.equityRelative)
        f.push_back({"equity-relative-drawdown", "Relative drawdown of the equity: largest % fall (its money)",
                     relative(*s.equityRelative)});
    f.push_back({"absolute-drawdown", "Absolute drawdown: start balance minus the lowest value below it",
                 MoneyText(s.absoluteDrawdownCents)});
    std::vector<Figure> sides = {
        {"short-positions", "Short positions (won %)", side(s.shortTrades, s.shortWinners)},
        {"long-positions", "Long positions (won %)", side(s.longTrades, s.longWinners)},
        {"profit-trades", "Profit trades (% of all)", share(s.winners, s.trades)},
        {"loss-trades", "Loss trades (% of all)", share(s.losers, s.trades)},
    };
    f.insert(f.end(), sides.begin(), sides.end());
    std::vector<Figure> rest = {
        {"largest-win", "Largest win", money(s.largestWinCents)},
        {"largest-loss", "Largest loss", money(s.largestLossCents)},
        {"average-win", "Average win", average(s.averageWinCents)},
        {"average-loss", "Average loss", average(s.averageLossCents)},
        {"longest-win-run", "Longest run of winners", Count(s.longestWinRun)},
        {"longest-loss-run", "Longest run of losers", Count(s.longestLossRun)},
        {"max-consecutive-wins", "Maximum consecutive wins (their profit)",
         Count(s.mostWins.count) + " (" + MoneyText(s.mostWins.cents) + ")"},
        {"max-consecutive-losses", "Maximum consecutive losses (their loss)",
         Count(s.mostLosses.count) + " (" + MoneyText(s.mostLosses.cents) + ")"},
        {"max-consecutive-profit", "Maximal consecutive profit (its count)",
         MoneyText(s.mostProfit.cents) + " (" + Count(s.mostProfit.count) + ")"},
        {"max-consecutive-loss", "Maximal consecutive loss (its count)",
         MoneyText(s.mostLoss.cents) + " (" + Count(s.mostLoss.count) + ")"},
        {"average-consecutive-wins", "Average consecutive wins", run(s.averageWinRun)},
        {"average-consecutive-losses", "Average consecutive losses", run(s.averageLossRun)},
    };
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
}

// When the account is not known, the last sample's balance takes its place, which relies on the
// samples being in time order. Without samples the equity list is empty, and the account's balance
// field is used as it stands.
Statistics PageStatistics(const ReportPage& page) {
    int64_t balanceNow = page.account.balanceCents;
    if (!page.account.known && !page.samples.empty()) balanceNow = page.samples.back().balanceCents;
    std::vector<CurvePoint> equity;
    for (const EquitySample& s : page.samples) equity.push_back({s.time, s.equityCents});
    return Compute(page.history, balanceNow, equity);
}

std::string RenderReport(const ReportPage& page) {
    const Statistics stats = PageStatistics(page);
    // Taken back out of the statistics, so the curve starts from the same balance as the figures,
    // whichever source PageStatistics chose.
    const int64_t balanceNow = stats.startBalanceCents + stats.netProfitCents;
    std::string h;
    // Empty elements are closed in the XML way throughout, so markup added later has to be closed
    // likewise for the page to stay well formed.
    h += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n";
    // The symbols are the terminal's bytes, code page 1251.
    h += "<meta charset=\"windows-1251\" />\n";
    h += "<title>" + HtmlEscape(page.title) + "</title>\n";
    h += "<style>\n"
         "body { font-family: sans-serif; font-size: 14px; margin: 16px; color: #202020; background: #ffffff; }\n"
         "h1 { font-size: 20px; margin: 0 0 4px 0; }\n"
         "h2 { font-size: 16px; margin: 18px 0 6px 0; }\n"
         "table { border-collapse: collapse; }\n"
         "td, th { border: 1px solid #c0c0c0; padding: 3px 8px; text-align: right; white-space: nowrap; }\n"
         "th { background: #eeeeee; }\n"
         "table.pairs th { text-align: left; }\n"
         "td.result { width: 14px; padding: 0; }\n"
         "tr.win td.result { background: " + std::string(page_color::WIN) + "; }\n"
         "tr.loss td.result { background: " + std::string(page_color::LOSS) + "; }\n"
         "tr.even td.result { background: " + std::string(page_color::EVEN) + "; }\n"
         ".legend-balance { color: " + std::string(page_color::BALANCE) + "; font-weight: bold; }\n"
         ".legend-equity { color: " + std::string(page_color::EQUITY) + "; font-weight: bold; }\n"
         "p.note { max-width: 960px; }\n"
         "</style>\n</head>\n<body>\n";
    h += "<h1>" + HtmlEscape(page.title) + "</h1>\n";
    if (!page.source.empty()) h += "<p id=\"source\">" + HtmlEscape(page.source) + "</p>\n";
    // The literals are joined by the compiler, so both macros must be string literals.
    h += "<p id=\"version\">" TALVIN_PRODUCT_NAME " " TALVIN_VERSION "</p>\n";
    // The period is left out when both ends are 0; one end of 0 with the other set still prints,
    // with 1970.01.01 for the zero.
    if (page.periodFrom != 0 || page.periodTo != 0)
        h += "<p id=\"period\">Period: " + TimeText(page.periodFrom) + " to " + TimeText(page.periodTo) + "</p>\n";
    if (!page.writtenAt.empty()) h += "<p id=\"written-at\">Written at " + HtmlEscape(page.writtenAt) + "</p>\n";

    if (!page.settings.empty()) {
        h += "<h2>Settings</h2>\n<table class=\"pairs\" id=\"settings\">\n";
        for (const auto& [k, v] : page.settings) h += Row({HtmlEscape(k), HtmlEscape(v)}, "", "td");
        h += "</table>\n";
    }

    h += "<h2>Account at the end</h2>\n<table class=\"pairs\" id=\"account\">\n";
    if (page.account.known) {
        h += Row({"Balance", MoneyText(page.account.balanceCents)}, " id=\"account-balance\"");
        h += Row({"Equity", MoneyText(page.account.equityCents)}, " id=\"account-equity\"");
        h += Row({"Margin", MoneyText(page.account.marginCents)}, " id=\"account-margin\"");
        h += Row({"Free margin", MoneyText(page.account.freeMarginCents)}, " id=\"account-free-margin\"");
    } else {
        h += Row({"Balance", "unknown"}, " id=\"account-balance\"");
    }
    h += "</table>\n";

    h += "<h2>Statistics</h2>\n<table class=\"pairs\" id=\"statistics\">\n";
    for (const Figure& f : Figures(stats))
        h += "<tr id=\"figure-" + f.id + "\"><th>" + HtmlEscape(f.label) + "</th><td>" + HtmlEscape(f.value) +
             "</td></tr>\n";
    h += "</table>\n";
    for (const std::string& n : page.notes) h += "<p class=\"note\">" + HtmlEscape(n) + "</p>\n";

    // Headed for what it draws: a live account's lists give the balance
    // after each trade, no equity.
    h += std::string("<h2 id=\"curve-heading\">") + (page.samples.empty() ? "Balance" : "Balance and equity") +
         "</h2>\n<div id=\"curve\">\n";
    h += Svg(page, BalanceCurve(page.history, balanceNow), balanceNow);
    h += "</div>\n<p><span class=\"legend-balance\">balance</span>";
    if (!page.samples.empty()) h += " and <span class=\"legend-equity\">equity</span>";
    h += page.samples.empty() ? " after each closed trade</p>\n" : " over the session</p>\n";

    const std::vector<TradeRecord> trades = TradesInClosingOrder(page.history);
    h += "<h2>Trades (" + std::to_string(trades.size()) + ")</h2>\n";
    h += "<p class=\"note\" id=\"profit-note\">A trade's profit is what it made on the account: its swap and "
         "commission are in it, as the position records carry them.</p>\n";
    h += "<table id=\"trades\">\n";
    h += Row(TradeHeader(), "", "th");
    for (const TradeRecord& t : trades) {
        // The row is put together by hand because its first cell carries a class of its own, which
        // Row cannot give a single cell.
        std::vector<std::string> cells = RecordCells(t, true);
        std::string row = "<tr class=\"trade " + std::string(ResultClass(t.profitCents)) + "\" data-ticket=\"" +
                          std::to_string(t.ticket) + "\"><td class=\"result\"></td>";
        for (const std::string& c : cells) row += "<td>" + c + "</td>";
        h += row + "</tr>\n";
    }
    h += "</table>\n";

    std::vector<TradeRecord> positions, orders;
    // One list of open records is split in two: those IsTrade accepts are positions with a running
    // profit, the others are orders still waiting.
    for (const TradeRecord& r : page.open) (IsTrade(r) ? positions : orders).push_back(r);
    if (!positions.empty()) {
        h += "<h2>Still open (" + std::to_string(positions.size()) + ")</h2>\n<table id=\"open\">\n";
        // The copy drops the empty first heading, as these rows have no result cell. The indices
        // count after that: 9 was "close price" and 10 was "profit".
        std::vector<std::string> header(TradeHeader().begin() + 1, TradeHeader().end());
        header[9] = "price now";
        header[10] = "floating profit";
        h += Row(header, "", "th");
        for (const TradeRecord& r : positions)
            h += Row(RecordCells(r, false), " class=\"open\" data-ticket=\"" + std::to_string(r.ticket) + "\"");
        h += "</table>\n";
    }
    if (!orders.empty()) {
        // Not positions: nothing is open and no profit runs until one fills.
        h += "<h2>Pending orders (" + std::to_string(orders.size()) + "; waiting to fill)</h2>\n<table id=\"pending\">\n";
        h += Row({"ticket", "symbol", "type", "lots", "placed", "price", "stop loss", "take profit", "price now"}, "",
                 "th");
        // These cells are listed here instead of through RecordCells because profit and ending
        // don't apply; closePrice fills the "price now" column. Their order must follow the nine
        // headings above.
        for (const TradeRecord& r : orders)
            h += Row({std::to_string(r.ticket), HtmlEscape(r.symbol), HtmlEscape(TalvinOrderTypeName(r.type)),
                      LotsText(r.lots), TimeText(r.openTime), PriceText(r.openPrice, r.digits),
                      LevelText(r.stopLoss, r.digits), LevelText(r.takeProfit, r.digits),
                      PriceText(r.closePrice, r.digits)},
                     " class=\"pending\" data-ticket=\"" + std::to_string(r.ticket) + "\"");
        h += "</table>\n";
    }
    std::vector<TradeRecord> unfilled;
    // Records of the history that IsTrade rejects are shown apart, with the time and the reason
    // they ended and without a profit.
    for (const TradeRecord& r : page.history)
        if (!IsTrade(r)) unfilled.push_back(r);
    if (!unfilled.empty()) {
        h += "<h2>Pending orders that never filled (" + std::to_string(unfilled.size()) +
             "; not trades)</h2>\n<table id=\"unfilled\">\n";
        h += Row({"ticket", "symbol", "type", "lots", "placed", "price", "stop loss", "take profit", "ended at",
                  "how it ended"},
                 "", "th");
        for (const TradeRecord& r : unfilled)
            h += Row({std::to_string(r.ticket), HtmlEscape(r.symbol), HtmlEscape(TalvinOrderTypeName(r.type)),
                      LotsText(r.lots), TimeText(r.openTime), PriceText(r.openPrice, r.digits),
                      LevelText(r.stopLoss, r.digits), LevelText(r.takeProfit, r.digits), TimeText(r.closeTime),
                      HtmlEscape(Ended(r))},
                     " class=\"unfilled\" data-ticket=\"" + std::to_string(r.ticket) + "\"");
        h += "</table>\n";
    }
    h += "</body>\n</html>\n";
    return h;
}

}  // namespace talvin::report
