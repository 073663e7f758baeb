/*
 * Turns the state of a market, the settings it ran with and the recorded balance samples into a
 * report page, and writes that page as an HTML file. SessionReportPage gathers everything and
 * passes each order, closed or open, through ReportRecord, which changes units to those of the
 * report. WriteSessionReport builds and renders that page first and only then opens the file. The
 * market, settings and samples are only read, and nothing is kept between calls.
 */
#include "papertrade/chart/session_report.h"

#include <cstdio>

#include "papertrade/engine/calendar.h"

namespace talvin::paper {

namespace {

// Ten significant digits without trailing zeros: 10000.0 gives "10000" and 0.5 gives "0.5". From
// 1e10 up the format turns to exponent form.
std::string Number(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

}  // namespace

report::TradeRecord ReportRecord(const Order& o, int digits) {
    report::TradeRecord r;
    r.ticket = o.ticket;
    r.symbol = o.symbol;
    r.type = o.type;
    // Lots are held as whole hundredths, so 150 becomes 1.5.
    r.lots = static_cast<double>(o.lots) / 100.0;
    // Whole seconds: integer division drops the milliseconds, so 1999 gives 1.
    r.openTime = o.openMs / 1000;
    r.closeTime = o.closeMs / 1000;
    r.openPrice = ToPrice(o.openPrice, digits);
    r.closePrice = ToPrice(o.closePrice, digits);
    r.stopLoss = o.stopLoss ? ToPrice(o.stopLoss, digits) : 0;
    r.takeProfit = o.takeProfit ? ToPrice(o.takeProfit, digits) : 0;
    r.profitCents = o.profitCents;
    r.reason = o.reason;
    r.digits = digits;
    return r;
}

report::ReportPage SessionReportPage(const Market& market, const Settings& settings,
                                     const std::vector<AccountCurve::Sample>& samples, const std::string& writtenAt) {
    report::ReportPage page;
    page.title = "Paper terminal session";
    page.source = "written by talvin-paper at server time " + FormatServerTime(market.NowMs() / 1000);
    page.writtenAt = writtenAt;
    std::string symbols;
    for (const std::string& name : market.SymbolNames()) symbols += (symbols.empty() ? "" : ", ") + name;
    page.settings.push_back({"symbols", symbols});
    for (const std::string& name : market.SymbolNames()) {
        auto it = settings.symbol.find(name);
        // A symbol without an entry in the settings, or with an empty file name there, is listed
        // as generated, along with the seed.
        const bool file = it != settings.symbol.end() && !it->second.file.empty();
        page.settings.push_back(
            {"data " + name, file ? it->second.file : "generated, seed " + std::to_string(settings.seed)});
    }
    // With no samples the start falls back to the market's present time, so the period has zero
    // length rather than reading front() of an empty vector.
    const int64_t startMs = samples.empty() ? market.NowMs() : samples.front().ms;
    page.periodFrom = startMs / 1000;
    page.periodTo = market.NowMs() / 1000;
    page.settings.push_back({"start", FormatServerTime(startMs / 1000)});
    page.settings.push_back({"end", FormatServerTime(market.NowMs() / 1000)});
    // Both ends of the test period must be set; then the row with the step per command takes the
    // place of the speed row.
    if (settings.testFrom && settings.testTo)
        page.settings.push_back({"test", FormatServerTime(*settings.testFrom) + " to " + FormatServerTime(*settings.testTo) +
                                             ", " + Number(settings.testStep) + " replay seconds per command"});
    else
        page.settings.push_back({"speed", Number(settings.speed) + " replay seconds a second"});
    page.settings.push_back({"balance", Number(settings.balance) + " USD"});
    page.settings.push_back({"leverage", "1:" + std::to_string(settings.leverage)});
    page.settings.push_back({"stop out", Number(settings.stopOut) + "%"});

    const AccountState a = market.Account();
    page.account = {true, a.balanceCents, a.equityCents, a.marginCents, a.freeMarginCents};
    // A symbol the market has no info for falls back to 5 digits, so its orders still get a
    // record.
    auto digitsOf = [&](const std::string& symbol) {
        const SymbolInfo* info = market.Info(symbol);
        return info ? info->digits : 5;
    };
    for (const Order& o : market.History()) page.history.push_back(ReportRecord(o, digitsOf(o.symbol)));
    for (const Order& o : market.OpenOrders()) page.open.push_back(ReportRecord(o, digitsOf(o.symbol)));
    for (const AccountCurve::Sample& s : samples) page.samples.push_back({s.ms / 1000, s.balanceCents, s.equityCents});
    page.notes.push_back(
        "The balance curve runs from the starting balance through every closed trade in closing order; the "
        "equity is the account's as the terminal recorded it over the session. Drawdown is the largest fall "
        "from a peak to a later trough, in percent of that peak. Pending orders deleted or cancelled before "
        "they filled are not trades.");
    return page;
}

bool WriteSessionReport(const std::string& path, const Market& market, const Settings& settings,
                        const std::vector<AccountCurve::Sample>& samples, const std::string& writtenAt,
                        std::string* error) {
    const std::string html = report::RenderReport(SessionReportPage(market, settings, samples, writtenAt));
    // Binary mode keeps the line ends just as rendered, and "w" empties an existing file.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    const bool ok = std::fwrite(html.data(), 1, html.size(), f) == html.size();
    // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
    // write. It is a separate step from the fwrite test so that the file is closed after a short
    // write too.
    const bool closed = std::fclose(f) == 0;
    if ((!ok || !closed) && error) *error = "cannot write all of " + path;
    return ok && closed;
}

}  // namespace talvin::paper
