/*
 * Turns the state of the paper market and its handler into lines of text with a tone, for a window
 * or a test to show. BuildView reads the handler, the market and the caller's AdvisorView once,
 * top to bottom, and appends to one vector, so the order of the code is the order on screen. The
 * helpers before it turn cents, points and command codes into text. Nothing is kept between calls.
 */
#include "papertrade/view_text.h"

#include <cstdio>

#include "papertrade/calendar.h"
#include "talvin2.h"

namespace talvin::paper {

namespace {

// The sign is printed apart from the digits because division drops it for small amounts: -5 cents
// gives a = 5 and "-0.05", while -5 / 100 alone would be 0.
std::string Money(int64_t cents) {
    char buf[48];
    const int64_t a = cents < 0 ? -cents : cents;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

// Zero points stand for a price that is not set, such as an order without a stop loss, and show as
// "-". Other values get as many decimals as the symbol has digits.
std::string Price(const Market& m, const std::string& symbol, Points p) {
    const SymbolInfo* s = m.Info(symbol);
    char buf[48];
    if (p == 0) return "-";
    std::snprintf(buf, sizeof buf, "%.*f", s->digits, ToPrice(p, s->digits));
    return buf;
}

// Text beyond 511 characters is cut off. Arguments go straight to snprintf, so strings must be
// passed as c_str(); temporaries made in the call live until it has returned.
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
        // New orders have a range of codes, both ends included, rather than one.
        default: return code >= TALVIN_CMD_NEW_BASE && code <= TALVIN_CMD_NEW_LAST ? "new order" : "?";
    }
}

}  // namespace

std::vector<ViewLine> BuildView(PaperHandler& handler, const AdvisorView& adv) {
    Market& m = handler.GetMarket();
    std::vector<ViewLine> out;
    const int32_t status = handler.LastStatus();
    const bool connected = !(status & TALVIN_STATUS_NO_SERVER) && !adv.abandoned;
    // Any status bit gives the warning tone, even while the line still says connected; only status
    // 0 with the advisor present is a plain heading.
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
    out.push_back({""});

    out.push_back({"Symbol          Bid          Ask   Spread   Quote time", ViewLine::Tone::Heading});
    for (const std::string& name : m.SymbolNames()) {
        const Tick t = *m.Quote(name);
        // The spread is in points, not in price units. substr(11) throws on a text shorter than 11
        // characters, so this relies on the length of what FormatServerTime returns.
        out.push_back({Format("%-8s %12s %12s %8lld   %s", name.c_str(), Price(m, name, t.bid).c_str(),
                              Price(m, name, t.ask).c_str(), static_cast<long long>(t.ask - t.bid),
                              FormatServerTime(t.changedMs / 1000).substr(11).c_str())});
    }
    out.push_back({""});

    const AccountState a = m.Account();
    // Equity of 500000 cents over a margin of 200000 gives "250%". With no margin in use there is
    // no ratio, and the test also keeps the division from zero.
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
        // Lots are held in hundredths: 150 prints as 1.50. Pending orders have an empty profit
        // column and a plain tone; for the others a profit of exactly zero counts as a gain.
        out.push_back({Format("%8d  %-8s %-10s %6lld.%02lld %12s %12s %12s %12s %11s", static_cast<int>(o.ticket),
                              o.symbol.c_str(), OrderTypeName(o.type), static_cast<long long>(o.lots / 100),
                              static_cast<long long>(o.lots % 100), Price(m, o.symbol, o.openPrice).c_str(),
                              Price(m, o.symbol, o.stopLoss).c_str(), Price(m, o.symbol, o.takeProfit).c_str(),
                              Price(m, o.symbol, o.closePrice).c_str(),
                              IsPending(o.type) ? "" : Money(o.profitCents).c_str()),
                       IsPending(o.type) ? ViewLine::Tone::Plain : o.profitCents >= 0 ? ViewLine::Tone::Gain : ViewLine::Tone::Loss});
    }
    // The columns of an order line add up to 103 characters, so this width puts the sum's right
    // edge under the profits. Changing a column width above means changing it here too.
    if (!open.empty())
        out.push_back({Format("%103s", ("floating " + Money(floating)).c_str()),
                       floating >= 0 ? ViewLine::Tone::Gain : ViewLine::Tone::Loss});
    out.push_back({Format("History: %zu closed", m.History().size())});
    out.push_back({""});

    out.push_back({"Last commands", ViewLine::Tone::Heading});
    for (const CommandNote& n : handler.RecentCommands()) {
        // "ok" is padded to five characters, the width of an error number, so that the texts after
        // it line up.
        out.push_back({Format("%s  %-10s %s %s", FormatServerTime(n.serverTime).substr(11).c_str(),
                              CommandName(n.code), n.errorCode == 0 ? "ok   " : Format("%-5d", static_cast<int>(n.errorCode)).c_str(),
                              n.text.c_str()),
                       n.errorCode == 0 ? ViewLine::Tone::Plain : ViewLine::Tone::Warning});
    }
    if (!adv.liveBlocks) out.push_back({"(lists and account are written only when the library asks)"});
    return out;
}

}  // namespace talvin::paper
