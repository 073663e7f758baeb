/*
 * Replays symbol prices against one account and keeps its orders, balance and history. Commands
 * check everything first and change state only once nothing can fail, at the quote of the current
 * time. AdvanceTo cuts time into steps, Step moves each symbol in turn, and Move carries out the
 * triggers and stops met on the way; StopOut then checks the margin. Positions leave through
 * CloseInto, which books the profit and writes the history record. Prices are whole points,
 * volumes hundredths of a lot and money whole cents, and changes to the orders raise revision_,
 * which callers can use to notice them.
 */
#include "papertrade/engine/market.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace talvin::paper {

bool IsBuySide(int type) { return type == ORDER_BUY || type == ORDER_BUY_LIMIT || type == ORDER_BUY_STOP; }
// Relies on the pending types being numbered in one block from ORDER_BUY_LIMIT to ORDER_SELL_STOP.
bool IsPending(int type) { return type >= ORDER_BUY_LIMIT && type <= ORDER_SELL_STOP; }

namespace {

Result Fail(int32_t code, std::string text) { return Result{code, std::move(text), 0}; }

// Expects a volume of zero or more: 5 prints as 0.05, 150 as 1.50.
std::string Lots(CentiLots c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(c / 100), static_cast<long long>(c % 100));
    return buf;
}

std::string Requested(double lots) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.6g", lots);
    return buf;
}

double Pow10(int digits) {
    double p = 1;
    for (int i = 0; i < digits; ++i) p *= 10;
    return p;
}

// Where a pending order waits for the price, and on which side.
struct Level {
    int kind;      // 0 trigger of a pending order, 1 stop loss, 2 take profit
    bool onAsk;
    int dir;       // +1: reached when the price rises to it; -1: when it falls to it
    Points at;
};

// Fills out with the prices the order waits for and returns how many, at most two. A pending order
// has only its trigger, so its stops sleep until Fill makes it a position. Entries are watched on
// the side they trade at, the ask for a buy; stops on the side that closes, the bid for a buy. A
// stop of 0 means none.
int LevelsOf(const Order& o, Level out[2]) {
    if (IsPending(o.type)) {
        const bool falls = o.type == ORDER_BUY_LIMIT || o.type == ORDER_SELL_STOP;
        out[0] = {0, IsBuySide(o.type), falls ? -1 : +1, o.openPrice};
        return 1;
    }
    const bool buy = o.type == ORDER_BUY;
    int n = 0;
    if (o.stopLoss > 0) out[n++] = {1, !buy, buy ? -1 : +1, o.stopLoss};
    if (o.takeProfit > 0) out[n++] = {2, !buy, buy ? +1 : -1, o.takeProfit};
    return n;
}

}  // namespace

// Tickets start at 1 or above, because Fail returns ticket 0.
Market::Market(const MarketConfig& config, int64_t startMs)
    : config_(config), nowMs_(startMs), nextTicket_(std::max<int32_t>(1, config.firstTicket)) {
    // Rounded to cents once here; from then on the balance changes only by whole cents.
    balanceCents_ = std::llround(config.balance * 100.0);
}

// Returns null with the reason in error, if one was passed, and the half-built market is dropped.
// Symbols are checked on their own first and against each other afterwards.
std::unique_ptr<Market> Market::Create(const MarketConfig& config, std::vector<SymbolFeed> feeds,
                                       int64_t startMs, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Market> {
        if (error) *error = why;
        return nullptr;
    };
    if (config.leverage <= 0) return fail("leverage must be 1 or more");
    // Written as a negation so that NaN is refused too, as with the contract size below.
    if (!(config.balance > 0)) return fail("the starting balance must be above 0");
    std::unique_ptr<Market> m(new Market(config, startMs));
    for (SymbolFeed& f : feeds) {
        const SymbolInfo& sp = f.info;
        if (sp.name.empty() || sp.name.size() > 15) return fail("symbol \"" + sp.name + "\": a name of 1 to 15 characters is needed");
        // Sees only the feeds added so far, which is enough to catch the second use of a name.
        if (m->Find(sp.name)) return fail(sp.name + " is named twice");
        if (sp.digits < 0 || sp.digits > 8) return fail(sp.name + ": digits must be 0 to 8");
        if (sp.spread < 0) return fail(sp.name + ": the spread cannot be negative");
        if (!(sp.contractSize > 0)) return fail(sp.name + ": the contract size must be above 0");
        if (sp.lotStep <= 0 || sp.minLot <= 0 || sp.maxLot < sp.minLot)
            return fail(sp.name + ": lot limits must satisfy 0 < min <= max and step > 0");
        auto sym = std::make_unique<Sym>();
        sym->feed = std::move(f);
        sym->feed.series.Cover(startMs / 1000 + 1);
        if (sym->feed.series.Empty()) return fail(sp.name + ": no bars");
        m->syms_.push_back(std::move(sym));
    }
    if (m->syms_.empty()) return fail("no symbols");
    // A second pass, because the pair that converts a currency may stand later in the list than
    // the symbol that needs it.
    for (auto& s : m->syms_) {
        const SymbolInfo& sp = s->feed.info;
        if (sp.base.empty() || sp.quote.empty())
            return fail(sp.name + ": its base and quote currencies are unknown (give base and quote)");
        if (!m->CanConvert(sp.quote))
            return fail(sp.name + ": profit in " + sp.quote + " needs " + sp.quote + "USD or USD" + sp.quote + " among the symbols");
        // Only crosses need this: with USD on either side the margin rate comes from the symbol
        // itself, see MarginRate.
        if (sp.base != "USD" && sp.quote != "USD" && !m->CanConvert(sp.base))
            return fail(sp.name + ": margin in " + sp.base + " needs " + sp.base + "USD or USD" + sp.base + " among the symbols");
        s->tick.bid = s->feed.series.PriceAtMs(startMs);
        // The spread is fixed, so the ask is derived from the bid here, in Step and in Move.
        s->tick.ask = s->tick.bid + sp.spread;
        s->tick.changedMs = startMs;
    }
    return m;
}

Market::Sym* Market::Find(const std::string& symbol) {
    for (auto& s : syms_)
        if (s->feed.info.name == symbol) return s.get();
    return nullptr;
}

const Market::Sym* Market::Find(const std::string& symbol) const {
    for (const auto& s : syms_)
        if (s->feed.info.name == symbol) return s.get();
    return nullptr;
}

std::vector<std::string> Market::SymbolNames() const {
    std::vector<std::string> names;
    for (const auto& s : syms_) names.push_back(s->feed.info.name);
    return names;
}

const SymbolInfo* Market::Info(const std::string& symbol) const {
    const Sym* s = Find(symbol);
    return s ? &s->feed.info : nullptr;
}

std::optional<Tick> Market::Quote(const std::string& symbol) const {
    const Sym* s = Find(symbol);
    if (!s) return std::nullopt;
    return s->tick;
}

// Must accept the same pairs as UsdPer; otherwise Create would let in a symbol whose profits
// convert at 0.
bool Market::CanConvert(const std::string& currency) const {
    return currency == "USD" || Find(currency + "USD") || Find("USD" + currency);
}

// Dollars for one unit of the currency, at the present bid. With USDJPY at 150.00, one JPY gives
// 1/150. The 0 at the end is not reached for currencies Create has checked.
double Market::UsdPer(const std::string& currency) const {
    if (currency == "USD") return 1.0;
    if (const Sym* s = Find(currency + "USD")) return ToPrice(s->tick.bid, s->feed.info.digits);
    if (const Sym* s = Find("USD" + currency)) {
        double p = ToPrice(s->tick.bid, s->feed.info.digits);
        return p > 0 ? 1.0 / p : 0.0;
    }
    return 0.0;
}

// Dollars for one unit of the base currency. For EURUSD that is the fill price itself, for USDJPY
// it is 1, and for EURGBP it is taken from the EUR pair's current bid.
double Market::MarginRate(const Sym& s, Points fill) const {
    const SymbolInfo& sp = s.feed.info;
    if (sp.base == "USD") return 1.0;
    if (sp.quote == "USD") return ToPrice(fill, sp.digits);
    return UsdPer(sp.base);
}

// Dividing lots by 100 and turning dollars into cents cancel out. 0.10 lots are 10, so 10 x 100000
// x 1.1040 / leverage 100 gives 11040 cents, or 110.40.
int64_t Market::MarginCents(const Sym& s, CentiLots lots, double rate) const {
    // lots/100 x contract / leverage x rate, in cents.
    return std::llround(static_cast<double>(lots) * s.feed.info.contractSize * rate / config_.leverage);
}

// Converts at the present rate of the quote currency, not the one at opening. 50 points at 5
// digits on 0.10 lots of 100000 are 50 x 10 x 100000 / 100 / 100000 = 5 units, so 500 cents when
// the quote is USD.
int64_t Market::ProfitCents(const Sym& s, const Order& o, Points closePrice) const {
    const SymbolInfo& sp = s.feed.info;
    const Points diff = IsBuySide(o.type) ? closePrice - o.openPrice : o.openPrice - closePrice;
    const double inQuote = static_cast<double>(diff) * static_cast<double>(o.lots) * sp.contractSize / 100.0 /
                           Pow10(sp.digits);
    return std::llround(inQuote * UsdPer(sp.quote) * 100.0);
}

Points Market::ClosingPrice(const Sym& s, const Order& o) const {
    // A position closes on the other side; a pending order is shown with
    // the price it waits for.
    if (IsPending(o.type)) return IsBuySide(o.type) ? s.tick.ask : s.tick.bid;
    return o.type == ORDER_BUY ? s.tick.bid : s.tick.ask;
}

// Recomputed from the orders on each call, so it follows the ticks at that moment, including those
// Move sets halfway through a step. Pending orders tie up no margin. The margin is the sum stored
// at the fills and does not drift with the price.
AccountState Market::AccountNow() const {
    AccountState a;
    a.balanceCents = balanceCents_;
    a.equityCents = balanceCents_;
    for (const Order& o : open_) {
        if (IsPending(o.type)) continue;
        const Sym* s = Find(o.symbol);
        // Find cannot fail here: Open accepts known symbols only and symbols are not removed.
        a.equityCents += ProfitCents(*s, o, ClosingPrice(*s, o));
        a.marginCents += o.marginCents;
    }
    a.freeMarginCents = a.equityCents - a.marginCents;
    return a;
}

AccountState Market::Account() const { return AccountNow(); }

std::string Market::Price(const Sym& s, Points p) const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", s.feed.info.digits, ToPrice(p, s.feed.info.digits));
    return buf;
}

std::string Market::Money(int64_t cents) const {
    char buf[48];
    // The sign is printed apart because -5 / 100 is 0 and would lose it; -5 prints as -0.05.
    const int64_t a = cents < 0 ? -cents : cents;
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
    return buf;
}

// Works on copies; the stored orders carry no current price or profit, these are filled in for the
// caller.
std::vector<Order> Market::OpenOrders() const {
    std::vector<Order> out = open_;
    for (Order& o : out) {
        const Sym* s = Find(o.symbol);
        o.closePrice = ClosingPrice(*s, o);
        o.profitCents = IsPending(o.type) ? 0 : ProfitCents(*s, o, o.closePrice);
    }
    return out;
}

// ---- checks -------------------------------------------------------------

Result Market::CheckVolume(const Sym& s, double lots, CentiLots* out) const {
    const SymbolInfo& sp = s.feed.info;
    bool exact = false;
    CentiLots c = ToCentiLots(lots, &exact);
    // Steps count from the minimum, not from zero: with a minimum of 0.01 and a step of 0.05, the
    // sizes 0.01, 0.06 and 0.11 pass while 0.05 does not.
    if (!exact || c < sp.minLot || c > sp.maxLot || (c - sp.minLot) % sp.lotStep != 0)
        return Fail(ERR_INVALID_VOLUME, "invalid trade volume " + Requested(lots) + ": " + sp.name + " takes " +
                                           Lots(sp.minLot) + " to " + Lots(sp.maxLot) + " lots in steps of " +
                                           Lots(sp.lotStep));
    *out = c;
    return {};
}

// Equality is refused as well, since Move treats a level equal to the price as reached and would
// trigger the order at once.
Result Market::CheckPendingPrice(const Sym& s, int type, Points price) const {
    if (price <= 0) return Fail(ERR_INVALID_PRICE, "invalid price: a pending order needs a price above 0");
    const bool ok = type == ORDER_BUY_LIMIT    ? price < s.tick.ask
                    : type == ORDER_BUY_STOP   ? price > s.tick.ask
                    : type == ORDER_SELL_LIMIT ? price > s.tick.bid
                                         : price < s.tick.bid;
    if (ok) return {};
    const bool below = type == ORDER_BUY_LIMIT || type == ORDER_SELL_STOP;
    const bool ask = IsBuySide(type);
    return Fail(ERR_INVALID_STOPS, "invalid price " + Price(s, price) + " for a " + OrderTypeName(type) +
                                      ": it must lie " + (below ? "below" : "above") + " the " +
                                      (ask ? "ask " : "bid ") + Price(s, ask ? s.tick.ask : s.tick.bid));
}

// The reference is the price the stops are measured from: the closing side for a position, the
// entry price for a pending order. Zero skips a stop. For a buy with the bid at 1.10340, a stop
// loss of 1.10339 passes and 1.10340 is refused, as it would be hit immediately.
Result Market::CheckStops(const Sym& s, int type, Points reference, Points sl, Points tp) const {
    if (sl < 0 || tp < 0) return Fail(ERR_INVALID_STOPS, "invalid stops: stop loss and take profit cannot be negative");
    const bool buy = IsBuySide(type);
    const std::string ref = (IsPending(type) ? "its price " : buy ? "the bid " : "the ask ") + Price(s, reference);
    if (sl > 0 && (buy ? sl >= reference : sl <= reference))
        return Fail(ERR_INVALID_STOPS, "invalid stops: the stop loss " + Price(s, sl) + " of a " + OrderTypeName(type) +
                                          " must lie " + (buy ? "below " : "above ") + ref);
    if (tp > 0 && (buy ? tp <= reference : tp >= reference))
        return Fail(ERR_INVALID_STOPS, "invalid stops: the take profit " + Price(s, tp) + " of a " + OrderTypeName(type) +
                                          " must lie " + (buy ? "above " : "below ") + ref);
    return {};
}

// ---- commands -----------------------------------------------------------

Result Market::Open(const OpenRequest& rq) {
    Sym* s = Find(rq.symbol);
    if (!s) return Fail(ERR_UNKNOWN_SYMBOL, "unknown symbol " + rq.symbol);
    // Must come before the type is used below, because the helpers sort an unknown number into
    // neither side nor the pending group.
    if (rq.type < ORDER_BUY || rq.type > ORDER_SELL_STOP)
        return Fail(ERR_INVALID_PARAMETERS, "invalid trade parameters: order type " + std::to_string(rq.type));
    const SymbolInfo& sp = s->feed.info;
    CentiLots lots = 0;
    if (Result r = CheckVolume(*s, rq.lots, &lots); !r.Ok()) return r;
    // Pending orders count towards the limit as well as positions.
    if (static_cast<int>(open_.size()) >= config_.maxOrders)
        return Fail(ERR_TOO_MANY_ORDERS, "too many orders: " + std::to_string(config_.maxOrders) +
                                           " open positions and pending orders at most");
    const bool pending = IsPending(rq.type);
    const bool buy = IsBuySide(rq.type);
    Points price;
    if (pending) {
        // A missing or negative price becomes 0, which CheckPendingPrice refuses.
        price = rq.price > 0 ? ToPoints(rq.price, sp.digits) : 0;
        if (Result r = CheckPendingPrice(*s, rq.type, price); !r.Ok()) return r;
    } else {
        // A market order fills at the current quote; the requested price is not looked at.
        price = buy ? s->tick.ask : s->tick.bid;
    }
    // Tested against 0 rather than for being positive, so that a negative stop reaches CheckStops
    // and is refused there.
    const Points sl = rq.stopLoss != 0 ? ToPoints(rq.stopLoss, sp.digits) : 0;
    const Points tp = rq.takeProfit != 0 ? ToPoints(rq.takeProfit, sp.digits) : 0;
    const Points reference = pending ? price : buy ? s->tick.bid : s->tick.ask;
    if (Result r = CheckStops(*s, rq.type, reference, sl, tp); !r.Ok()) return r;

    Order o;
    o.symbol = sp.name;
    o.type = rq.type;
    o.lots = lots;
    o.openPrice = price;
    o.stopLoss = sl;
    o.takeProfit = tp;
    o.openMs = nowMs_;
    o.tag = rq.tag;
    // A pending order is accepted without a margin check; Move makes it when the order triggers.
    if (!pending) {
        o.marginRate = MarginRate(*s, price);
        o.marginCents = MarginCents(*s, lots, o.marginRate);
        // The new order is not in open_ yet, so the free margin does not include its own margin.
        const AccountState a = AccountNow();
        if (o.marginCents > a.freeMarginCents)
            return Fail(ERR_NOT_ENOUGH_MONEY, "not enough money: " + Lots(lots) + " lots of " + sp.name + " need " +
                                                Money(o.marginCents) + " margin, the free margin is " +
                                                Money(a.freeMarginCents));
    }
    // Taken only after the last check, so refused requests use up no number. Numbers only rise and
    // new orders go to the end, which keeps open_ sorted by ticket.
    o.ticket = nextTicket_++;
    open_.push_back(o);
    ++revision_;
    return Result{0, std::string("ticket ") + std::to_string(o.ticket) + ": " + OrderTypeName(o.type) + " " +
                         Lots(lots) + " " + sp.name + " at " + Price(*s, price),
                  o.ticket};
}

namespace {

std::string TicketText(int32_t ticket) { return "ticket " + std::to_string(ticket); }

}  // namespace

// Returns the position or -1. An index goes stale with the next erase, so callers use it right
// away.
static ptrdiff_t IndexOf(const std::vector<Order>& v, int32_t ticket) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i].ticket == ticket) return static_cast<ptrdiff_t>(i);
    return -1;
}

// Close and ClosePart act on positions only; a pending order is deleted.
static Result PendingNotClosable(const Order& o) {
    return Fail(ERR_INVALID_PARAMETERS, "invalid trade parameters: " + TicketText(o.ticket) + " is a pending " +
                                           OrderTypeName(o.type) + " order; delete it instead");
}

// History also holds deleted and refused pending orders and the closed part of a split position,
// so their tickets are reported as closed too.
static Result NoTicket(const std::vector<Order>& history, int32_t ticket) {
    const bool closed = IndexOf(history, ticket) >= 0;
    return Fail(ERR_INVALID_TICKET, "invalid ticket " + std::to_string(ticket) +
                                       (closed ? ": it is closed already" : ": no such open position or order"));
}

// Replaces both stops with the values given, so 0 removes a stop rather than keeping it. Price
// matters for pending orders only, where 0 keeps the entry; for a position it is ignored unless
// negative. The order is written only after the checks pass.
Result Market::Modify(int32_t ticket, double price, double stopLoss, double takeProfit) {
    const ptrdiff_t i = IndexOf(open_, ticket);
    if (i < 0) return NoTicket(history_, ticket);
    Order& o = open_[static_cast<size_t>(i)];
    const Sym& s = *Find(o.symbol);
    const int digits = s.feed.info.digits;
    if (price < 0) return Fail(ERR_INVALID_PRICE, "invalid price: the new price cannot be negative");
    const Points sl = stopLoss != 0 ? ToPoints(stopLoss, digits) : 0;
    const Points tp = takeProfit != 0 ? ToPoints(takeProfit, digits) : 0;
    Points entry = o.openPrice;
    if (IsPending(o.type)) {
        if (price > 0) entry = ToPoints(price, digits);
        // Checked even if the entry stays, so changing only the stops still needs the entry to lie
        // on the right side of the present quote.
        if (Result r = CheckPendingPrice(s, o.type, entry); !r.Ok()) return r;
        if (Result r = CheckStops(s, o.type, entry, sl, tp); !r.Ok()) return r;
    } else {
        const Points reference = o.type == ORDER_BUY ? s.tick.bid : s.tick.ask;
        if (Result r = CheckStops(s, o.type, reference, sl, tp); !r.Ok()) return r;
    }
    // Compared in points, after conversion, so two inputs that land on the same point count as no
    // change.
    if (entry == o.openPrice && sl == o.stopLoss && tp == o.takeProfit)
        return Fail(ERR_NO_RESULT, "no result: " + TicketText(ticket) + " already has these values");
    o.openPrice = entry;
    o.stopLoss = sl;
    o.takeProfit = tp;
    ++revision_;
    return Result{0, TicketText(ticket) + " modified", ticket};
}

Result Market::Close(int32_t ticket) {
    const ptrdiff_t i = IndexOf(open_, ticket);
    if (i < 0) return NoTicket(history_, ticket);
    const Order& o = open_[static_cast<size_t>(i)];
    if (IsPending(o.type)) return PendingNotClosable(o);
    const Sym& s = *Find(o.symbol);
    const Points price = ClosingPrice(s, o);
    // Erases the order, so o must not be read afterwards; the message uses only the ticket, symbol
    // and price.
    CloseInto(static_cast<size_t>(i), price, nowMs_, CLOSED_BY_HOST, o.lots);
    return Result{0, TicketText(ticket) + " closed at " + Price(s, price), ticket};
}

Result Market::ClosePart(int32_t ticket, double lots) {
    const ptrdiff_t i = IndexOf(open_, ticket);
    if (i < 0) return NoTicket(history_, ticket);
    const Order& o = open_[static_cast<size_t>(i)];
    if (IsPending(o.type)) return PendingNotClosable(o);
    const Sym& s = *Find(o.symbol);
    const SymbolInfo& sp = s.feed.info;
    bool exact = false;
    const CentiLots c = ToCentiLots(lots, &exact);
    // Here steps count from zero, unlike in CheckVolume, because the amount is a part of a
    // position and not a size to open.
    if (!exact || c <= 0 || c % sp.lotStep != 0)
        return Fail(ERR_INVALID_VOLUME, "invalid trade volume " + Requested(lots) + ": close a multiple of " +
                                           Lots(sp.lotStep) + " lots");
    if (c > o.lots)
        return Fail(ERR_INVALID_VOLUME, "invalid trade volume " + Requested(lots) + ": " + TicketText(ticket) +
                                           " holds " + Lots(o.lots) + " lots");
    // Closing everything is fine, but a remainder must still be a permitted size. With a minimum
    // of 0.10, taking 0.25 from 0.30 would leave 0.05 and is refused; 0.20 leaves 0.10 and passes.
    if (c < o.lots && o.lots - c < sp.minLot)
        return Fail(ERR_INVALID_VOLUME, "invalid trade volume " + Requested(lots) + ": the rest would be below " +
                                           Lots(sp.minLot) + " lots");
    const Points price = ClosingPrice(s, o);
    // Both values are worked out before CloseInto, which removes the element o refers to.
    const bool whole = c == o.lots;
    const CentiLots rest = o.lots - c;
    CloseInto(static_cast<size_t>(i), price, nowMs_, whole ? CLOSED_BY_HOST : PART_CLOSED, c);
    if (whole) return Result{0, TicketText(ticket) + " closed at " + Price(s, price), ticket};
    // CloseInto has just appended the remainder, so it is the last element. Its new ticket is
    // returned because the old one now belongs to the history.
    const int32_t restTicket = open_.back().ticket;
    return Result{0, TicketText(ticket) + ": " + Lots(c) + " lots closed at " + Price(s, price) + ", the other " +
                         Lots(rest) + " go on as ticket " + std::to_string(restTicket),
                  restTicket};
}

Result Market::Delete(int32_t ticket) {
    const ptrdiff_t i = IndexOf(open_, ticket);
    if (i < 0) return NoTicket(history_, ticket);
    // A copy, since it becomes the history record after the original is erased. The balance is not
    // touched.
    Order o = open_[static_cast<size_t>(i)];
    if (!IsPending(o.type))
        return Fail(ERR_INVALID_PARAMETERS, "invalid trade parameters: " + TicketText(ticket) + " is an open " +
                                               OrderTypeName(o.type) + " position; close it instead");
    const Sym& s = *Find(o.symbol);
    o.closePrice = ClosingPrice(s, o);
    o.closeMs = nowMs_;
    o.profitCents = 0;
    o.reason = DELETED_BY_HOST;
    history_.push_back(o);
    open_.erase(open_.begin() + i);
    ++revision_;
    return Result{0, TicketText(ticket) + " deleted", ticket};
}

// ---- fills and closes ---------------------------------------------------

void Market::Fill(Order& o, Sym& s, Points price, int64_t ms) {
    // The order changes in place and keeps its ticket, its place and its stops. Once the type is a
    // plain buy or sell, LevelsOf returns the stops instead of the trigger, so the next pass in
    // Move already watches them.
    o.type = IsBuySide(o.type) ? ORDER_BUY : ORDER_SELL;
    o.openPrice = price;
    o.openMs = ms;
    // Stored so that a later partial close can size the remaining margin at the rate of the fill.
    o.marginRate = MarginRate(s, price);
    o.marginCents = MarginCents(s, o.lots, o.marginRate);
    ++revision_;
}

// Shared by host closes, stops and the margin stop-out. Books the profit of the closed lots and
// moves them to the history; open_ changes its order and length, so indexes and references into it
// are invalid afterwards.
void Market::CloseInto(size_t index, Points price, int64_t ms, int reason, CentiLots lots) {
    Order& o = open_[index];
    const Sym& s = *Find(o.symbol);
    Order rec = o;
    // The record gets the closed volume before ProfitCents reads it, so a partial close books only
    // its share.
    rec.lots = std::min(lots, o.lots);
    rec.closePrice = price;
    rec.closeMs = ms;
    rec.profitCents = ProfitCents(s, rec, price);
    rec.reason = reason;
    rec.marginCents = 0;
    balanceCents_ += rec.profitCents;
    if (rec.lots < o.lots) {
        // As MetaTrader does it: the closed part keeps the ticket in the
        // history, the rest goes on under a new one (the highest, so it
        // moves to the end of the list ordered by ticket).
        Order rest = o;
        rest.ticket = nextTicket_++;
        rest.lots -= rec.lots;
        // Uses the stored rate, so the remainder's margin shrinks with its volume and not with the
        // price since the fill.
        rest.marginCents = MarginCents(s, rest.lots, rest.marginRate);
        open_.erase(open_.begin() + static_cast<ptrdiff_t>(index));
        open_.push_back(rest);
    } else {
        open_.erase(open_.begin() + static_cast<ptrdiff_t>(index));
    }
    history_.push_back(rec);
    ++revision_;
}

// ---- the replay ---------------------------------------------------------

void Market::AdvanceTo(int64_t unixMs) {
    // Time only runs forward; an earlier or equal time does nothing.
    if (unixMs <= nowMs_) return;
    // The bars must reach past the target for all symbols before the loop asks for their vertices.
    for (auto& s : syms_) s->feed.series.Cover(unixMs / 1000 + 1);
    while (nowMs_ < unixMs) {
        int64_t next = unixMs;
        // Stops at the nearest vertex of any symbol, so that each price runs straight within one
        // step. The loop relies on the vertex lying after nowMs_; otherwise it would not advance.
        for (const auto& s : syms_) next = std::min(next, s->feed.series.NextVertexAfterMs(nowMs_));
        Step(next);
    }
}

// Symbols move one after another: while one walks, those before it already show their end price
// and those after it their start price. The clock changes only when all have moved, because Move
// needs the old time as its start.
void Market::Step(int64_t toMs) {
    for (auto& sp : syms_) {
        Sym& s = *sp;
        const Points from = s.tick.bid;
        const Points to = s.feed.series.PriceAtMs(toMs);
        // A bar's opening is reached by a jump rather than a walk. If the bid jumps from 1.10340
        // to 1.10150 over a buy's stop loss at 1.10200, the position closes at 1.10150.
        const bool jump = s.feed.series.BarOpensAtMs(toMs);
        Move(s, from, to, nowMs_, toMs, jump);
        // Move may have left the tick at the start or at the last level it met, so the end price
        // is set here.
        s.tick.bid = to;
        s.tick.ask = to + s.feed.info.spread;
        if (to != from) s.tick.changedMs = toMs;
    }
    nowMs_ = toMs;
    StopOut(toMs);
}

// Carries one symbol's bid from one price to the other and handles the levels met, nearest first,
// in the order the price reaches them.
void Market::Move(Sym& s, Points from, Points to, int64_t fromMs, int64_t toMs, bool jump) {
    const Points spread = s.feed.info.spread;
    // A jump happens at once: everything it passed is judged at the new price.
    Points cur = jump ? to : from;
    int64_t curMs = jump ? toMs : fromMs;
    s.tick.bid = cur;
    s.tick.ask = cur + spread;
    // One event per pass, then a fresh scan, because an event can shift the list, open a position
    // with its own stops or change the free margin. It ends because each event turns a pending
    // order into a position or removes an order.
    for (;;) {
        ptrdiff_t best = -1;
        Level bestLevel{};
        Points bestDist = 0, bestFill = 0;
        for (size_t i = 0; i < open_.size(); ++i) {
            const Order& o = open_[i];
            if (o.symbol != s.feed.info.name) continue;
            Level lv[2];
            const int n = LevelsOf(o, lv);
            for (int k = 0; k < n; ++k) {
                // Levels on the ask are compared with the bid plus the spread, at the current
                // point and at the end of the move.
                const Points off = lv[k].onAsk ? spread : 0;
                const Points pc = cur + off, pe = to + off;
                const bool now = lv[k].dir > 0 ? pc >= lv[k].at : pc <= lv[k].at;
                const bool ahead = lv[k].dir > 0 ? pe >= lv[k].at : pe <= lv[k].at;
                Points dist, fill;
                // Already reached, as after a jump: it fills at the present price, not at its
                // level.
                if (now) {
                    dist = 0;
                    fill = pc;
                } else if (ahead) {
                    dist = lv[k].at > pc ? lv[k].at - pc : pc - lv[k].at;
                    fill = lv[k].at;
                } else {
                    continue;
                }
                // Strictly nearer, so on a tie the lower ticket goes first.
                if (best < 0 || dist < bestDist) {
                    best = static_cast<ptrdiff_t>(i);
                    bestLevel = lv[k];
                    bestDist = dist;
                    bestFill = fill;
                }
            }
        }
        if (best < 0) return;
        if (bestDist > 0) {
            // Walk on to the level: the time in proportion to the way.
            const Points way = to > cur ? to - cur : cur - to;
            // With a bid falling 100 points in 60000 ms, a level 50 points away is reached after
            // 60000 x 50 / 100 = 30000 ms. way cannot be 0 here, since a level ahead but not yet
            // reached means the price still moves.
            curMs += (toMs - curMs) * bestDist / way;
            // Turns an ask fill back into the bid: an ask of 1.10300 with a spread of 10 points
            // gives 1.10290. The tick is set before the event so that the account is valued at
            // that price.
            cur = bestFill - (bestLevel.onAsk ? spread : 0);
            s.tick.bid = cur;
            s.tick.ask = cur + spread;
        }
        Order& o = open_[static_cast<size_t>(best)];
        if (bestLevel.kind == 0) {
            // The same sum that Fill will store, tested first against the free margin at the
            // moment of the trigger.
            const int64_t need = MarginCents(s, o.lots, MarginRate(s, bestFill));
            if (need > AccountNow().freeMarginCents) {
                // Copied before the erase, as o refers into open_. The order goes to the history
                // without having been a position.
                Order rec = o;
                rec.closePrice = bestFill;
                rec.closeMs = curMs;
                rec.profitCents = 0;
                rec.reason = NO_MONEY_AT_TRIGGER;
                history_.push_back(rec);
                open_.erase(open_.begin() + best);
                ++revision_;
            } else {
                Fill(o, s, bestFill, curMs);
            }
        } else {
            CloseInto(static_cast<size_t>(best), bestFill, curMs, bestLevel.kind == 1 ? STOP_LOSS_HIT : TAKE_PROFIT_HIT,
                      o.lots);
        }
    }
}

// Closes the position with the lowest profit, one at a time, until equity is back at the required
// share of the margin. A percentage of 0 or less turns this off.
void Market::StopOut(int64_t ms) {
    if (config_.stopOutPercent <= 0) return;
    for (;;) {
        const AccountState a = AccountNow();
        // Without margin there is no position to close, whatever the equity.
        if (a.marginCents <= 0) return;
        // With 50 percent and a margin of 110.40, equity of 55.20 is still enough and 55.19 is
        // not.
        if (static_cast<double>(a.equityCents) * 100.0 >= config_.stopOutPercent * static_cast<double>(a.marginCents))
            return;
        ptrdiff_t worst = -1;
        int64_t worstProfit = 0;
        for (size_t i = 0; i < open_.size(); ++i) {
            const Order& o = open_[i];
            if (IsPending(o.type)) continue;
            const Sym& s = *Find(o.symbol);
            const int64_t p = ProfitCents(s, o, ClosingPrice(s, o));
            // Floating profits are compared in account cents across symbols; the older ticket goes
            // first on a tie.
            if (worst < 0 || p < worstProfit) {
                worst = static_cast<ptrdiff_t>(i);
                worstProfit = p;
            }
        }
        if (worst < 0) return;
        const Order& o = open_[static_cast<size_t>(worst)];
        const Sym& s = *Find(o.symbol);
        // Frees the position's margin and books its result, so the account is computed anew before
        // the next one is chosen.
        CloseInto(static_cast<size_t>(worst), ClosingPrice(s, o), ms, STOPPED_OUT, o.lots);
    }
}

// ---- bars ---------------------------------------------------------------

Result Market::Bars(const std::string& symbol, int timeframe, int count, std::vector<Bar>& out) const {
    // Cleared first, so a refused request leaves no old bars with the caller.
    out.clear();
    const Sym* s = Find(symbol);
    if (!s) return Fail(ERR_UNKNOWN_SYMBOL, "unknown symbol " + symbol);
    const BarSeries& series = s->feed.series;
    if (count <= 0)
        return Fail(ERR_INVALID_PARAMETER, "invalid parameter: " + std::to_string(count) + " bars asked, 1 or more needed");
    int minutes = timeframe;
    // Zero asks for the data's own bar length at this moment, which can differ along the series,
    // as generated data has hour bars first and minute bars later. A negative index falls back to
    // the first bar.
    if (minutes == 0) {
        int64_t i = series.IndexAtMs(nowMs_);
        minutes = series.Bars()[static_cast<size_t>(std::max<int64_t>(i, 0))].duration / 60;
    }
    // Also tests the length taken from the data, so bars of an unusual length need an explicit
    // timeframe.
    if (!IsStandardTimeframe(minutes))
        return Fail(ERR_INVALID_PARAMETER, "invalid timeframe " + std::to_string(timeframe) +
                                              ": use 0, 1, 5, 15, 30, 60, 240, 1440, 10080 or 43200 minutes");
    out = AggregateBars(series, minutes, count, nowMs_);
    if (out.empty())
        return Fail(ERR_NO_HISTORY, "no history data: " + symbol + " has no bars of " + std::to_string(minutes) +
                                       " minutes (its data is coarser, or starts later)");
    return {};
}

}  // namespace talvin::paper
