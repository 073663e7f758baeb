// The simulated market of the paper terminal: quotes replayed from bar
// series, market and pending orders, stop loss and take profit, partial
// close, the account, and the history of everything closed.
//
// Rules (docs/protocol.md gives them to host programmers):
// - A buy opens at the ask and closes at the bid; a sell opens at the bid
//   and closes at the ask. ask = bid + the symbol's spread.
// - Pending orders trigger on the side they fill on: a buy limit when the
//   ask falls to its price, a buy stop when the ask rises to it, a sell
//   limit when the bid rises to it, a sell stop when the bid falls to it.
//   Stop loss and take profit of a buy watch the bid, of a sell the ask.
// - A level that the price reaches on its way through a bar fills at the
//   level itself. A level that the price jumps over (from one bar's close
//   to the next bar's open) fills at the price after the jump.
// - Margin of a position is fixed when it fills: lots x contract size /
//   leverage, in the base currency, turned into USD (for a symbol quoted in
//   USD at the fill price itself). Equity = balance + floating profit;
//   free margin = equity - margin. Profit is counted in the quote currency
//   and turned into USD at the current price of the converting symbol.
// - A market order needs its margin in free margin. A pending order
//   reserves nothing; when it triggers without the money it is cancelled
//   into the history. With the margin level (equity / margin) below the
//   stop-out level, the position losing most is closed until it is not.
// - A partial close works as in MetaTrader: the closed part goes into the
//   history under the position's ticket, the remaining volume goes on as a
//   new position with a new ticket (same open time, price, stops and tag).
// Everything is deterministic: the same bars and the same calls at the same
// replay times give the same tickets, prices and money.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "papertrade/engine/bar_series.h"
#include "papertrade/engine/symbols.h"
#include "talvin2_protocol.h"

namespace talvin::paper {

// The protocol's order types and history reasons (talvin2_protocol.h)
// under the names the market's code reads them by.
enum OrderType : int {
    ORDER_BUY = TALVIN_ORDER_BUY,
    ORDER_SELL = TALVIN_ORDER_SELL,
    ORDER_BUY_LIMIT = TALVIN_ORDER_BUY_LIMIT,
    ORDER_SELL_LIMIT = TALVIN_ORDER_SELL_LIMIT,
    ORDER_BUY_STOP = TALVIN_ORDER_BUY_STOP,
    ORDER_SELL_STOP = TALVIN_ORDER_SELL_STOP,
};

// Why a record is in the history (posWord2 of a history record).
enum CloseReason : int {
    CLOSED_BY_HOST = TALVIN_REASON_CLOSED,              // ClosePos, or ClosePosParam of the whole volume
    STOP_LOSS_HIT = TALVIN_REASON_STOP_LOSS,
    TAKE_PROFIT_HIT = TALVIN_REASON_TAKE_PROFIT,
    DELETED_BY_HOST = TALVIN_REASON_DELETED,            // DeletePos of a pending order
    STOPPED_OUT = TALVIN_REASON_STOP_OUT,
    PART_CLOSED = TALVIN_REASON_PARTLY_CLOSED,          // ClosePosParam of part: the rest goes on under a new ticket
    NO_MONEY_AT_TRIGGER = TALVIN_REASON_CANCELLED,      // pending order cancelled: no free margin when it triggered
};

// Error codes, as MetaTrader 4 numbers them.
enum ErrorCode : int32_t {
    ERR_NONE = 0,
    ERR_NO_RESULT = 1,             // modify that changes nothing
    ERR_INVALID_PARAMETERS = 3,
    ERR_NO_CONNECTION = 6,
    ERR_INVALID_PRICE = 129,
    ERR_INVALID_STOPS = 130,
    ERR_INVALID_VOLUME = 131,
    ERR_TRADE_DISABLED = 133,
    ERR_NOT_ENOUGH_MONEY = 134,
    ERR_TOO_MANY_ORDERS = 148,
    ERR_INVALID_PARAMETER = 4051,  // bad timeframe or bar count
    ERR_NO_HISTORY = 4073,         // no bars of that timeframe in the data
    ERR_UNKNOWN_SYMBOL = 4106,
    ERR_INVALID_TICKET = 4108,
};

bool IsBuySide(int type);     // buy, buy limit, buy stop
bool IsPending(int type);
inline const char* OrderTypeName(int type) { return TalvinOrderTypeName(type); }   // "buy", "sell limit", ...

struct Order {
    int32_t ticket = 0;
    std::string symbol;
    int type = ORDER_BUY;
    CentiLots lots = 0;
    Points openPrice = 0;      // fill price; entry price while pending
    Points stopLoss = 0;       // 0: none
    Points takeProfit = 0;     // 0: none
    int64_t openMs = 0;        // fill time; placement time while pending
    int64_t closeMs = 0;       // history only
    Points closePrice = 0;     // history: the close; open list: current price
    int64_t profitCents = 0;   // history: realised; open list: floating
    int32_t tag = 0;           // the request tag of the command that opened it
    int reason = 0;            // history only: a CloseReason
    double marginRate = 0;     // USD per unit of base currency, fixed at the fill
    int64_t marginCents = 0;   // open positions only
};

struct AccountState {
    int64_t balanceCents = 0;
    int64_t equityCents = 0;
    int64_t marginCents = 0;
    int64_t freeMarginCents = 0;
};

struct MarketConfig {
    double balance = 10000;       // starting balance, USD
    int leverage = 100;
    double stopOutPercent = 50;   // 0: no stop out
    int maxOrders = 200;          // open positions and pending orders together
    int32_t firstTicket = 1;
};

struct Result {
    int32_t code = 0;
    std::string text;
    int32_t ticket = 0;           // the ticket made or acted on; after a partial close the rest's
    bool Ok() const { return code == 0; }
};

// A new position or pending order, in the market's own terms.
struct OpenRequest {
    std::string symbol;
    int type = ORDER_BUY;
    double lots = 0;
    double price = 0;        // pending orders only
    double stopLoss = 0;     // 0: none
    double takeProfit = 0;   // 0: none
    int32_t tag = 0;
};

struct SymbolFeed {
    SymbolInfo info;
    BarSeries series;
};

struct Tick {
    Points bid = 0, ask = 0;
    int64_t changedMs = 0;   // when the bid last moved
};

class Market {
public:
    // Null with *error set when a symbol has no bars or its profit or
    // margin currency cannot be turned into USD with the symbols given.
    static std::unique_ptr<Market> Create(const MarketConfig& config, std::vector<SymbolFeed> feeds,
                                          int64_t startMs, std::string* error);

    // Moves the replay clock forward (never back), filling and closing
    // whatever the prices on the way trigger.
    void AdvanceTo(int64_t unixMs);
    int64_t NowMs() const { return nowMs_; }

    std::vector<std::string> SymbolNames() const;
    const SymbolInfo* Info(const std::string& symbol) const;
    std::optional<Tick> Quote(const std::string& symbol) const;

    Result Open(const OpenRequest& request);
    // Pending: new price (0 keeps it), stop loss, take profit (0: none).
    // Position: the price is ignored.
    Result Modify(int32_t ticket, double price, double stopLoss, double takeProfit);
    Result Close(int32_t ticket);
    Result ClosePart(int32_t ticket, double lots);
    Result Delete(int32_t ticket);

    // Open positions and pending orders by ticket, with current price and
    // floating profit.
    std::vector<Order> OpenOrders() const;
    const std::vector<Order>& History() const { return history_; }
    AccountState Account() const;

    // Bars of a timeframe in minutes (0: the resolution of the newest data),
    // the newest `count`, oldest first.
    Result Bars(const std::string& symbol, int timeframe, int count, std::vector<Bar>& out) const;

    // Goes up with every change of the order lists, the history or the
    // balance.
    uint64_t Revision() const { return revision_; }

private:
    struct Sym {
        SymbolFeed feed;
        Tick tick;
    };

    Market(const MarketConfig& config, int64_t startMs);
    Sym* Find(const std::string& symbol);
    const Sym* Find(const std::string& symbol) const;
    bool CanConvert(const std::string& currency) const;
    double UsdPer(const std::string& currency) const;   // current rate
    double MarginRate(const Sym& s, Points fill) const;
    int64_t MarginCents(const Sym& s, CentiLots lots, double rate) const;
    int64_t ProfitCents(const Sym& s, const Order& o, Points closePrice) const;
    Points ClosingPrice(const Sym& s, const Order& o) const;   // where it would close now
    AccountState AccountNow() const;
    std::string Price(const Sym& s, Points p) const;
    std::string Money(int64_t cents) const;

    Result CheckVolume(const Sym& s, double lots, CentiLots* out) const;
    Result CheckPendingPrice(const Sym& s, int type, Points price) const;
    Result CheckStops(const Sym& s, int type, Points reference, Points sl, Points tp) const;

    void Fill(Order& o, Sym& s, Points price, int64_t ms);
    void CloseInto(size_t index, Points price, int64_t ms, int reason, CentiLots lots);
    void Step(int64_t toMs);
    void Move(Sym& s, Points from, Points to, int64_t fromMs, int64_t toMs, bool jump);
    void StopOut(int64_t ms);

    MarketConfig config_;
    std::vector<std::unique_ptr<Sym>> syms_;
    std::vector<Order> open_;
    std::vector<Order> history_;
    int64_t balanceCents_ = 0;
    int64_t nowMs_ = 0;
    int32_t nextTicket_ = 1;
    uint64_t revision_ = 0;
};

}  // namespace talvin::paper
