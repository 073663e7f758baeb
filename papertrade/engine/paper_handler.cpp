/*
 * Serves a host's commands from the simulated market: trade requests become market calls, and the
 * market's orders, quotes, bars and account become protocol records. Two clocks meet here. In
 * normal mode Advance turns the caller's time into market time through an anchor pair and the
 * speed, while in tester mode the market moves only by TakeTestStep. Both paths end in StatusAt,
 * which stores the status word that Refused later reads before a trade command reaches the market.
 * Command results, refusals included, leave through Note, which also keeps the short list of
 * recent commands.
 */
#include "papertrade/engine/paper_handler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "papertrade/engine/calendar.h"

namespace talvin::paper {

using advisor::Outcome;

namespace {

// The library writes block-form symbols; trimming and capitals make a hand-
// written block (the tool's inspect, a test) find the same symbol.
std::string BlockSymbol(const std::string& s) {
    // Bytes up to 0x20 count as blank. The unsigned cast keeps bytes from 0x80 up from turning
    // negative and being trimmed too.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    // A string of blanks only ends with b == e and gives an empty name.
    std::string out = s.substr(b, e - b);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

constexpr size_t RECENT_COMMANDS = 8;

}  // namespace

// Tester mode needs both ends of the test set; with only one of them testToMs stays empty and the
// clock runs in real time. The start is not copied, because the handler reads it from the market's
// clock when it is built.
HandlerOptions HandlerOptionsFrom(const Settings& s) {
    HandlerOptions o;
    o.speed = s.speed;
    o.status = s.status;
    o.statusSeconds = s.statusSeconds;
    o.lowBalanceAuto = s.lowBalanceAuto;
    if (s.testFrom && s.testTo) {
        o.testToMs = *s.testTo * 1000;
        // The settings count in seconds, the market in milliseconds: a step of 2.5 becomes 2500. A
        // step of 0.2 would be 200 and is raised to 1000, so a zero or negative setting still
        // moves the clock forward.
        o.testStepMs = std::max<int64_t>(1000, std::llround(s.testStep * 1000.0));
    }
    return o;
}

PaperHandler::PaperHandler(Market& market, const HandlerOptions& options)
    : market_(market), options_(options), speed_(options.speed), testFromMs_(market.NowMs()) {
    // A test whose end is not after the market's start is over before its first step, so
    // TakeTestStep never reports an end for it.
    if (options_.testToMs && market_.NowMs() >= *options_.testToMs) testOver_ = true;
}

bool PaperHandler::TakeTestStep() {
    if (!Testing() || testOver_) return false;
    // The last step is cut to the end: with 25000 ms left and a step of 60000, the clock moves
    // 25000.
    market_.AdvanceTo(std::min(market_.NowMs() + options_.testStepMs, *options_.testToMs));
    ++testSteps_;
    testOver_ = market_.NowMs() >= *options_.testToMs;
    StatusAt(lastNowMs_);
    return testOver_;
}

void PaperHandler::Advance(uint64_t nowMs) {
    if (!started_) {
        started_ = true;
        // The first call only sets the anchors, so the market does not move however large nowMs
        // is.
        firstNowMs_ = anchorNowMs_ = lastNowMs_ = nowMs;
        anchorMarketMs_ = market_.NowMs();
    }
    if (nowMs < lastNowMs_) return;   // a clock that goes back moves nothing
    lastNowMs_ = nowMs;
    if (Testing()) {
        // Only the host's commands move the test clock (TakeTestStep).
        StatusAt(nowMs);
        return;
    }
    // Time is counted from the anchor, not added up call by call, so rounding errors do not pile
    // up. At speed 60, 250 ms after the anchor is 15000 ms of market time.
    const double gone = static_cast<double>(nowMs - anchorNowMs_) * speed_;
    market_.AdvanceTo(anchorMarketMs_ + static_cast<int64_t>(std::llround(gone)));
    StatusAt(nowMs);
}

void PaperHandler::SetSpeed(double speed) {
    // From here on the clock runs at the new speed; what has gone stays.
    if (started_) {
        // Without new anchors the new speed would also apply to time already gone: after 10 s at
        // speed 60, a change to 120 would make the market jump from 600 s to 1200 s.
        anchorMarketMs_ = market_.NowMs();
        anchorNowMs_ = lastNowMs_;
    }
    // A negative speed becomes 0, which holds the market still.
    speed_ = std::max(0.0, speed);
}

void PaperHandler::SetStatusWord(int32_t status) {
    statusOverride_ = status;
    lastStatus_ = StatusAt(lastNowMs_);
}

// The base word is the override if there is one, else the configured word, which drops to 0 once
// statusSeconds have passed since the first Advance; with statusSeconds at 0 it never runs out.
// The low balance and test-over bits are added after that, so an override cannot hide them.
int32_t PaperHandler::StatusAt(uint64_t nowMs) {
    int32_t word;
    if (statusOverride_) {
        word = *statusOverride_;
    } else {
        const bool expired = options_.statusSeconds > 0 && started_ &&
                             static_cast<double>(nowMs - firstNowMs_) >= options_.statusSeconds * 1000.0;
        word = expired ? 0 : options_.status;
    }
    // The limit is in cents: 999.99 USD sets the bit, 1000.00 does not.
    if (options_.lowBalanceAuto && market_.Account().balanceCents < 100000) word |= TALVIN_STATUS_LOW_BALANCE;
    if (testOver_) word |= TALVIN_STATUS_TRADE_DISABLED | PAPER_STATUS_TEST_OVER;
    lastStatus_ = word;
    return word;
}

int32_t PaperHandler::Status(uint64_t nowMs) { return StatusAt(nowMs); }

uint32_t PaperHandler::ServerTime(uint64_t) {
    const int64_t s = market_.NowMs() / 1000;
    return s < 0 ? 0 : s > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                 : static_cast<uint32_t>(s);
}

std::vector<advisor::Quote> PaperHandler::Quotes(uint64_t) {
    std::vector<advisor::Quote> out;
    for (const std::string& name : market_.SymbolNames()) {
        const SymbolInfo* info = market_.Info(name);
        const Tick t = *market_.Quote(name);
        advisor::Quote q;
        q.symbol = name;
        q.bid = ToPrice(t.bid, info->digits);
        q.ask = ToPrice(t.ask, info->digits);
        // This is when the bid last moved, not the current clock, so a quiet symbol keeps an old
        // time.
        q.unixTime = static_cast<uint32_t>(std::max<int64_t>(0, t.changedMs / 1000));
        out.push_back(q);
    }
    return out;
}

TalvinBlockPosition PaperHandler::ToBlock(const Market& market, const Order& o, bool history) {
    TalvinBlockPosition r;
    // Zeroing the record also ends posText, since strncpy below copies at most one byte less than
    // its size and adds no terminator to a longer name.
    std::memset(&r, 0, sizeof r);
    const SymbolInfo* info = market.Info(o.symbol);
    const int digits = info ? info->digits : 5;
    r.posNumber1 = o.ticket;
    std::strncpy(r.posText, o.symbol.c_str(), sizeof r.posText - 1);
    r.posWord1 = static_cast<int16_t>(o.type);
    r.posWord2 = static_cast<int16_t>(history ? o.reason : 0);
    r.posNumber2 = o.tag;
    r.posUnixTime1 = static_cast<uint32_t>(std::max<int64_t>(0, o.openMs / 1000));
    r.posValue1 = static_cast<double>(o.lots) / 100.0;
    r.posUnixTime2 = history ? static_cast<uint32_t>(std::max<int64_t>(0, o.closeMs / 1000)) : 0;
    r.posValue2 = ToPrice(o.openPrice, digits);
    r.posValue3 = o.stopLoss ? ToPrice(o.stopLoss, digits) : 0.0;
    r.posValue4 = o.takeProfit ? ToPrice(o.takeProfit, digits) : 0.0;
    r.posValue5 = ToPrice(o.closePrice, digits);
    r.posValue6 = static_cast<double>(o.profitCents) / 100.0;
    return r;
}

TalvinAccount PaperHandler::ToAccount(const AccountState& a) {
    TalvinAccount out;
    out.accountValue1 = static_cast<double>(a.balanceCents) / 100.0;
    out.accountValue2 = static_cast<double>(a.equityCents) / 100.0;
    out.accountValue3 = static_cast<double>(a.marginCents) / 100.0;
    out.accountValue4 = static_cast<double>(a.freeMarginCents) / 100.0;
    return out;
}

Outcome PaperHandler::History(std::vector<TalvinBlockPosition>& out) {
    out.clear();
    const std::vector<Order>& h = market_.History();
    // The size is compared first because the subtraction is unsigned. With 10250 records and a
    // limit of 10000, the list starts at index 250.
    const size_t from = h.size() > options_.maxListRecords ? h.size() - options_.maxListRecords : 0;
    for (size_t i = from; i < h.size(); ++i) out.push_back(ToBlock(market_, h[i], true));
    return Note(TALVIN_CMD_HISTORY, Result{0, std::to_string(out.size()) + " history records", 0});
}

Outcome PaperHandler::OpenPositions(std::vector<TalvinBlockPosition>& out) {
    out.clear();
    for (const Order& o : market_.OpenOrders()) out.push_back(ToBlock(market_, o, false));
    return Note(TALVIN_CMD_OPEN, Result{0, std::to_string(out.size()) + " open positions and orders", 0});
}

Outcome PaperHandler::AccountValues(TalvinAccount& out) {
    out = ToAccount(market_.Account());
    return Note(TALVIN_CMD_ACCOUNT, Result{});
}

Outcome PaperHandler::Bars(const std::string& symbol, int32_t timeframe, int32_t barsWanted,
                           std::vector<TalvinBlockBar>& out) {
    out.clear();
    std::vector<Bar> bars;
    const std::string name = BlockSymbol(symbol);
    Result r = market_.Bars(name, timeframe, barsWanted, bars);
    const SymbolInfo* info = market_.Info(name);
    for (const Bar& b : bars) {
        TalvinBlockBar x;
        std::memset(&x, 0, sizeof x);
        x.barUnixTime = static_cast<uint32_t>(std::max<int64_t>(0, b.time));
        // info is read without a check, so this relies on Market::Bars returning no bars for a
        // symbol that Info does not know.
        x.barValue1 = ToPrice(b.open, info->digits);
        x.barValue2 = ToPrice(b.high, info->digits);
        x.barValue3 = ToPrice(b.low, info->digits);
        x.barValue4 = ToPrice(b.close, info->digits);
        x.barExtra = static_cast<int32_t>(std::min<int64_t>(b.volume, std::numeric_limits<int32_t>::max()));
        out.push_back(x);
    }
    if (r.Ok()) r.text = std::to_string(out.size()) + " bars of " + name;
    return Note(TALVIN_CMD_BARS, r);
}

std::optional<Outcome> PaperHandler::Refused(int32_t code) {
    // Tested first because the end of a test also sets the TRADE_DISABLED bit, and the general
    // answer below would hide the time it ended.
    if (testOver_)
        return Note(code, Result{ERR_TRADE_DISABLED,
                                 "trade is disabled: the test ended at " + FormatServerTime(TestToMs() / 1000), 0});
    if (lastStatus_ & TALVIN_STATUS_NO_SERVER)
        return Note(code, Result{ERR_NO_CONNECTION, "no connection with trade server", 0});
    if (lastStatus_ & TALVIN_STATUS_TRADE_DISABLED)
        return Note(code, Result{ERR_TRADE_DISABLED, "trade is disabled", 0});
    return std::nullopt;
}

Outcome PaperHandler::Open(const advisor::NewOrder& order) {
    const int32_t code = TALVIN_CMD_NEW_BASE + order.type;
    if (auto refused = Refused(code)) return *refused;
    OpenRequest rq;
    rq.symbol = BlockSymbol(order.symbol);
    rq.type = order.type;
    rq.lots = order.realParam1;
    rq.stopLoss = order.realParam2;
    rq.takeProfit = order.realParam3;
    rq.tag = order.randomTag;
    const SymbolInfo* info = market_.Info(rq.symbol);
    // The entry price arrives in points: 110250 with 5 digits is 1.10250. For a market order
    // intParam is left unused and the price stays 0.
    if (IsPending(order.type) && info && order.intParam > 0) rq.price = ToPrice(order.intParam, info->digits);
    Result r = market_.Open(rq);
    if (r.code == ERR_INVALID_PRICE && IsPending(order.type) && order.intParam <= 0) {
        // The usual slip: the price put into a real parameter.
        r.text = "invalid price: a pending order takes its price in intParam, in points (" + info->name + " " +
                 (info->digits == 3 ? "141.250 = 141250" : "1.10250 = 110250") + ")";
    }
    return Note(code, r);
}

// Unlike in Open, the entry price r1 is a real price here, not points.
Outcome PaperHandler::Modify(int32_t posNumber, double r1, double r2, double r3) {
    if (auto refused = Refused(TALVIN_CMD_MODIFY)) return *refused;
    return Note(TALVIN_CMD_MODIFY, market_.Modify(posNumber, r1, r2, r3));
}

Outcome PaperHandler::ClosePartial(int32_t posNumber, int32_t, double r1) {
    if (auto refused = Refused(TALVIN_CMD_CLOSE_PARAM)) return *refused;
    return Note(TALVIN_CMD_CLOSE_PARAM, market_.ClosePart(posNumber, r1));
}

Outcome PaperHandler::Close(int32_t posNumber) {
    if (auto refused = Refused(TALVIN_CMD_CLOSE)) return *refused;
    return Note(TALVIN_CMD_CLOSE, market_.Close(posNumber));
}

Outcome PaperHandler::Delete(int32_t posNumber) {
    if (auto refused = Refused(TALVIN_CMD_DELETE)) return *refused;
    return Note(TALVIN_CMD_DELETE, market_.Delete(posNumber));
}

// Newest notes go to the front, so trimming from the back drops the oldest. The note keeps the
// whole text; only the answer to the host is cut to fit errorText with its terminator.
Outcome PaperHandler::Note(int32_t code, const Result& r) {
    CommandNote n;
    n.code = code;
    n.errorCode = r.code;
    n.text = r.text;
    n.serverTime = market_.NowMs() / 1000;
    recent_.push_front(n);
    while (recent_.size() > RECENT_COMMANDS) recent_.pop_back();
    // A success has no error to tell, but its text (the ticket made) helps
    // whoever reads the control block by hand.
    std::string text = r.text.substr(0, sizeof TalvinControlBlock::errorText - 1);
    return Outcome{r.code, text};
}

}  // namespace talvin::paper
