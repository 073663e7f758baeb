// The figures a trader reads first about a run of trades, with one
// definition each, shared by the paper terminal's report and `talvin
// report` (which builds its trade list from HistoryPos, OpenPos and
// Account). Portable: the standard library and the protocol's numbers only.
//
// - A trade is a closing record of the history: a position closed whole, by
//   its stop loss or take profit, stopped out, or closed in part (a partial
//   close is a trade of its own, and the remainder counts again when it
//   closes). A pending order deleted or cancelled before it filled is in
//   the history too, but it is not a trade.
// - A trade wins with profit above 0, loses below 0; exactly 0 is neither.
// - Gross profit: the sum of the winners. Gross loss: the sum of the losers,
//   a negative number. Net profit: their sum. Profit factor: gross profit /
//   |gross loss|, none when there are no losses. Expected payoff: net profit
//   / trades.
// - Maximal drawdown: the largest fall from a peak to a later trough of a
//   curve, in money and in percent of that peak.
// - The balance curve: the closed trades in closing order (close time, then
//   their order in the list), starting from the balance today minus their
//   net profit. Deposits and withdrawals are not in the lists, so the curve
//   has none.
// - The longest run of winners (losers): the most consecutive winning
//   (losing) trades in closing order; a trade of exactly 0 ends both runs.
//   The terms of MetaTrader's tester report follow from runs so defined
//   (papertrade/README.md defines each figure of the page).
// Money is in cents, so that every sum is exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvin::report {

// One record of the history or of the open list, in plain terms.
struct TradeRecord {
    int32_t ticket = 0;
    std::string symbol;
    int type = 0;             // TALVIN_ORDER_*
    double lots = 0;
    int64_t openTime = 0;     // Unix seconds, server time
    int64_t closeTime = 0;    // history only
    double openPrice = 0;
    double closePrice = 0;    // history: the close; open list: the current price
    double stopLoss = 0;      // 0: none
    double takeProfit = 0;    // 0: none
    int64_t profitCents = 0;  // history: realised; open list: floating
    int reason = 0;           // history only: TALVIN_REASON_*
    int digits = 5;           // of the prices, for showing them
};

// A closing record of a position (not a pending order that never filled).
bool IsTrade(const TradeRecord& r);
// The trades of a history, in closing order.
std::vector<TradeRecord> TradesInClosingOrder(const std::vector<TradeRecord>& history);

struct CurvePoint {
    int64_t time = 0;         // Unix seconds
    int64_t cents = 0;
};

struct Drawdown {
    int64_t cents = 0;        // the fall, 0 or more
    double percent = 0;       // of the peak it fell from
    int64_t peakCents = 0, troughCents = 0;
    int64_t peakTime = 0, troughTime = 0;
};
// The largest fall from a point to a later lower one (the first such when
// two are equal); 0 for a curve that never falls.
Drawdown MaximalDrawdown(const std::vector<CurvePoint>& curve);

// The balance before the first trade and after each, in closing order:
// it starts at the first trade's open time (the earliest, when trades
// overlap) with balanceNow minus the trades' net profit.
std::vector<CurvePoint> BalanceCurve(const std::vector<TradeRecord>& history, int64_t balanceNowCents);

// The largest fall in percent of its peak (the first such when two are
// equal), with its money; 0 for a curve that never falls.
Drawdown RelativeDrawdown(const std::vector<CurvePoint>& curve);

// A run of consecutive winners or of losers in closing order.
struct Streak {
    int count = 0;
    int64_t cents = 0;        // the run's sum
};

struct Statistics {
    int trades = 0, winners = 0, losers = 0, even = 0;
    int64_t grossProfitCents = 0, grossLossCents = 0, netProfitCents = 0;
    std::optional<double> profitFactor;      // none: no losses
    std::optional<double> expectedPayoff;    // cents a trade; none: no trades
    std::optional<int64_t> largestWinCents, largestLossCents;
    std::optional<double> averageWinCents, averageLossCents;
    int longestWinRun = 0, longestLossRun = 0;
    int64_t startBalanceCents = 0;
    Drawdown balanceDrawdown;
    std::optional<Drawdown> equityDrawdown;  // when an equity series was given
    Drawdown balanceRelative;                // the largest fall in percent
    std::optional<Drawdown> equityRelative;
    int64_t absoluteDrawdownCents = 0;       // start balance minus the lowest balance or equity below it
    int longTrades = 0, longWinners = 0;     // buys
    int shortTrades = 0, shortWinners = 0;   // sells
    Streak mostWins, mostLosses;             // the longest runs (the first of equal length), with their money
    Streak mostProfit, mostLoss;             // the runs of the largest sum of profit and of loss, with their count
    std::optional<double> averageWinRun, averageLossRun;   // mean length of the runs; none: no runs
};

// equity: the account's equity over the run, when it was recorded (the
// paper terminal); empty for none.
Statistics Compute(const std::vector<TradeRecord>& history, int64_t balanceNowCents,
                   const std::vector<CurvePoint>& equity = {});

}  // namespace talvin::report
