#include "papertrade/chart/view_text.h"

#include <algorithm>
#include <cstdio>

#include "papertrade/engine/calendar.h"
#include "talvin2.h"

namespace talvin::paper {

namespace {

std::string Money(int64_t cents) {
    char buf[48];
    const int64_t a = cents < 0 ? -cents : cents;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

std::string Price(const Market& m, const std::string& symbol, Points p) {
    const SymbolInfo* s = m.Info(symbol);
    char buf[48];
    if (p == 0) return "-";
    std::snprintf(buf, sizeof buf, "%.*f", s->digits, ToPrice(p, s->digits));
    return buf;
}

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

const char* CommandName(int32_t code) {
    switch (code) {
        case TALVIN_CMD_HISTORY: return "history";
        case TALVIN_CMD_OPEN: return "open list";
        case TALVIN_CMD_ACCOUNT: return "account";
        case TALVIN_CMD_BARS: return "bars";
        case TALVIN_CMD_MODIFY: return "modify";
        case TALVIN_CMD_CLOSE_PARAM: return "close part";
        case TALVIN_CMD_CLOSE: return "close";
        case TALVIN_CMD_DELETE: return "delete";
        default: return code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_NEW_LAST ? "new order" : "?";
    }
}

}  // namespace

ViewLine TestLine(const PaperHandler& handler) {
    const int64_t from = handler.TestFromMs(), to = handler.TestToMs();
    const int64_t now = handler.GetMarket().NowMs();
    const double done = to > from ? 100.0 * static_cast<double>(now - from) / static_cast<double>(to - from) : 100.0;
    const std::string period = FormatServerTime(from / 1000) + " to " + FormatServerTime(to / 1000);
    if (handler.TestOver())
        return {Format("Test %s: over after %llu steps, report written", period.c_str(),
                       static_cast<unsigned long long>(handler.TestSteps())),
                ViewLine::Tone::Warning};
    return {Format("Test %s: %.1f%% done, %llu steps (one per command of the host)", period.c_str(),
                   std::min(100.0, std::max(0.0, done)), static_cast<unsigned long long>(handler.TestSteps())),
            ViewLine::Tone::Heading};
}

std::vector<ViewLine> BuildView(PaperHandler& handler, const AdvisorView& adv) {
    Market& m = handler.GetMarket();
    std::vector<ViewLine> out;
    const int32_t status = handler.LastStatus();
    const bool connected = !(status & TALVIN_STATUS_NO_SERVER) && !adv.abandoned;
    out.push_back({Format("%s   status %d: %s", connected ? "Connected to the paper server" : "NO CONNECTION",
                          static_cast<int>(status), DescribeStatus(status).c_str()),
                   status == 0 && !adv.abandoned ? ViewLine::Tone::Heading : ViewLine::Tone::Warning});
    const double speed = handler.Speed();
    out.push_back({Format("Server time %s   replay %s   library: %llu commands, %llu answered%s",
                          FormatServerTime(m.NowMs() / 1000).c_str(),
                          adv.paused ? "paused" : Format("x%g", speed).c_str(),
                          static_cast<unsigned long long>(adv.commandsTaken),
                          static_cast<unsigned long long>(adv.commandsAnswered),
                          adv.abandoned ? "   ADVISOR GONE" : "")});
    if (handler.Testing()) out.push_back(TestLine(handler));
    out.push_back({""});

    out.push_back({"Symbol          Bid          Ask   Spread   Quote time", ViewLine::Tone::Heading});
    for (const std::string& name : m.SymbolNames()) {
        const Tick t = *m.Quote(name);
        out.push_back({Format("%-8s %12s %12s %8lld   %s", name.c_str(), Price(m, name, t.bid).c_str(),
                              Price(m, name, t.ask).c_str(), static_cast<long long>(t.ask - t.bid),
                              FormatServerTime(t.changedMs / 1000).substr(11).c_str())});
    }
    out.push_back({""});

    const AccountState a = m.Account();
    std::string level = a.marginCents > 0 ? Format("%.0f%%", 100.0 * static_cast<double>(a.equityCents) /
                                                                 static_cast<double>(a.marginCents))
                                          : std::string("-");
    out.push_back({Format("Balance %s   Equity %s   Margin %s   Free margin %s   Margin level %s",
                          Money(a.balanceCents).c_str(), Money(a.equityCents).c_str(), Money(a.marginCents).c_str(),
                          Money(a.freeMarginCents).c_str(), level.c_str()),
                   ViewLine::Tone::Heading});
    out.push_back({""});

    const std::vector<Order> open = m.OpenOrders();
    out.push_back({Format("Open positions and orders: %zu", open.size()), ViewLine::Tone::Heading});
    out.push_back({"  Ticket  Symbol   Type         Lots         Open          S/L          T/P        Price      Profit",
                   ViewLine::Tone::Heading});
    int64_t floating = 0;
    for (const Order& o : open) {
        floating += o.profitCents;
        out.push_back({Format("%8d  %-8s %-10s %6lld.%02lld %12s %12s %12s %12s %11s", static_cast<int>(o.ticket),
                              o.symbol.c_str(), OrderTypeName(o.type), static_cast<long long>(o.lots / 100),
                              static_cast<long long>(o.lots % 100), Price(m, o.symbol, o.openPrice).c_str(),
                              Price(m, o.symbol, o.stopLoss).c_str(), Price(m, o.symbol, o.takeProfit).c_str(),
                              Price(m, o.symbol, o.closePrice).c_str(),
                              IsPending(o.type) ? "" : Money(o.profitCents).c_str()),
                       IsPending(o.type) ? ViewLine::Tone::Plain : o.profitCents >= 0 ? ViewLine::Tone::Gain : ViewLine::Tone::Loss});
    }
    if (!open.empty())
        out.push_back({Format("%103s", ("floating " + Money(floating)).c_str()),
                       floating >= 0 ? ViewLine::Tone::Gain : ViewLine::Tone::Loss});
    out.push_back({Format("History: %zu closed", m.History().size())});
    out.push_back({""});

    out.push_back({"Last commands", ViewLine::Tone::Heading});
    for (const CommandNote& n : handler.RecentCommands()) {
        out.push_back({Format("%s  %-10s %s %s", FormatServerTime(n.serverTime).substr(11).c_str(),
                              CommandName(n.code), n.errorCode == 0 ? "ok   " : Format("%-5d", static_cast<int>(n.errorCode)).c_str(),
                              n.text.c_str()),
                       n.errorCode == 0 ? ViewLine::Tone::Plain : ViewLine::Tone::Warning});
    }
    if (!adv.liveBlocks) out.push_back({"(lists and account are written only when the library asks)"});
    return out;
}

// ---- scrolling --------------------------------------------------------------

namespace {

constexpr int WHEEL_NOTCH = 120;

// The furthest scroll position: a note and the last lines.
int LastFirst(int lineCount, int rows) { return lineCount <= rows ? 0 : lineCount - std::max(0, rows - 1); }

int PageLines(int rows) { return std::max(1, rows - 2); }

}  // namespace

int TextViewRows(int height, int lineHeight) { return lineHeight > 0 && height > 0 ? height / lineHeight : 0; }

TextViewport FitTextView(const std::vector<ViewLine>& lines, int rows, int first) {
    TextViewport v;
    const int n = static_cast<int>(lines.size());
    if (rows <= 0) {
        v.below = n;
        return v;
    }
    v.first = std::max(0, std::min(first, LastFirst(n, rows)));
    const int noteAbove = v.first > 0 ? 1 : 0;
    int shown = std::min(n - v.first, rows - noteAbove);
    if (v.first + shown < n) shown = std::max(0, rows - noteAbove - 1);   // room for the note below
    v.above = v.first;
    v.below = n - v.first - shown;
    if (v.above > 0)
        v.rows.push_back({Format("... %d more above (PgUp, Home, Up, mouse wheel)", v.above), ViewLine::Tone::Note});
    for (int i = v.first; i < v.first + shown; ++i) v.rows.push_back(lines[static_cast<size_t>(i)]);
    if (v.below > 0)
        v.rows.push_back({Format("... %d more below (PgDn, End, Down, mouse wheel)", v.below), ViewLine::Tone::Note});
    return v;
}

int ScrollTextViewBy(int first, int lines, int lineCount, int rows) {
    const int last = LastFirst(lineCount, rows);
    first = std::max(0, std::min(first, last));
    int to = first + lines;
    if (first == 0 && lines > 0) ++to;
    return std::max(0, std::min(to, last));
}

int ScrollTextView(int first, TextScroll how, int lineCount, int rows) {
    switch (how) {
        case TextScroll::LineUp: return ScrollTextViewBy(first, -1, lineCount, rows);
        case TextScroll::LineDown: return ScrollTextViewBy(first, 1, lineCount, rows);
        case TextScroll::PageUp: return ScrollTextViewBy(first, -PageLines(rows), lineCount, rows);
        case TextScroll::PageDown: return ScrollTextViewBy(first, PageLines(rows), lineCount, rows);
        case TextScroll::Home: return 0;
        case TextScroll::End: return LastFirst(lineCount, rows);
    }
    return first;
}

int WheelLines(int* remainder, int delta, int linesPerNotch, int rows) {
    *remainder += delta;
    const int notches = *remainder / WHEEL_NOTCH;   // towards zero: a partial notch waits
    *remainder -= notches * WHEEL_NOTCH;
    const int per = linesPerNotch > 0 ? linesPerNotch : PageLines(rows);
    return -notches * per;
}

}  // namespace talvin::paper
