/*
 * Turns a list of history records into the figures of a run. Compute filters and sorts the list
 * through TradesInClosingOrder, sums wins, losses and runs in one pass, then derives the ratios
 * and averages from those sums. BalanceCurve sorts the same list again and works back from the
 * balance today; MaximalDrawdown then scans that curve and, when one is given, the equity curve.
 * The functions share no state.
 */
#include "report/trade_stats.h"

#include <algorithm>

#include "talvin2_protocol.h"

namespace talvin::report {

bool IsTrade(const TradeRecord& r) { return r.type == TALVIN_ORDER_BUY || r.type == TALVIN_ORDER_SELL; }

std::vector<TradeRecord> TradesInClosingOrder(const std::vector<TradeRecord>& history) {
    std::vector<TradeRecord> trades;
    for (const TradeRecord& r : history)
        if (IsTrade(r)) trades.push_back(r);
    // The list's own order settles a tie: a terminal lists what closed in
    // one second in the order it closed.
    std::stable_sort(trades.begin(), trades.end(),
                     [](const TradeRecord& a, const TradeRecord& b) { return a.closeTime < b.closeTime; });
    return trades;
}

Drawdown MaximalDrawdown(const std::vector<CurvePoint>& curve) {
    Drawdown best;
    if (curve.empty()) return best;
    CurvePoint peak = curve.front();
    for (const CurvePoint& p : curve) {
        // Only a strictly higher point moves the peak, so peakTime is the moment that height was
        // first reached.
        if (p.cents > peak.cents) peak = p;
        const int64_t fall = peak.cents - p.cents;
        // The fall in money decides, and percent merely describes that fall. With 100, 80, 120, 90
        // the falls are 20 and then 30, so the result is 30 from the peak of 120, or 25 percent.
        if (fall > best.cents) {
            best.cents = fall;
            best.peakCents = peak.cents;
            best.troughCents = p.cents;
            best.peakTime = peak.time;
            best.troughTime = p.time;
            // A peak of 0 or below has no usable share, so percent is 0 while cents still holds
            // the fall.
            best.percent = peak.cents > 0 ? 100.0 * static_cast<double>(fall) / static_cast<double>(peak.cents) : 0;
        }
    }
    return best;
}

std::vector<CurvePoint> BalanceCurve(const std::vector<TradeRecord>& history, int64_t balanceNowCents) {
    const std::vector<TradeRecord> trades = TradesInClosingOrder(history);
    std::vector<CurvePoint> curve;
    if (trades.empty()) return curve;
    int64_t net = 0, first = trades.front().openTime;
    for (const TradeRecord& t : trades) {
        net += t.profitCents;
        first = std::min(first, std::min(t.openTime, t.closeTime));
    }
    // Working back makes the last point equal balanceNowCents. With 10000 now and trades of +500
    // and -200, net is 300 and the curve runs 9700, 10200, 10000.
    int64_t balance = balanceNowCents - net;
    curve.push_back({first, balance});
    for (const TradeRecord& t : trades) {
        balance += t.profitCents;
        curve.push_back({t.closeTime, balance});
    }
    return curve;
}

Statistics Compute(const std::vector<TradeRecord>& history, int64_t balanceNowCents,
                   const std::vector<CurvePoint>& equity) {
    Statistics s;
    const std::vector<TradeRecord> trades = TradesInClosingOrder(history);
    int winRun = 0, lossRun = 0;
    for (const TradeRecord& t : trades) {
        ++s.trades;
        const int64_t p = t.profitCents;
        s.netProfitCents += p;
        if (p > 0) {
            ++s.winners;
            s.grossProfitCents += p;
            // value_or(p) lets the first winner set the figure; without winners it stays empty
            // rather than 0.
            s.largestWinCents = std::max(s.largestWinCents.value_or(p), p);
            ++winRun;
            lossRun = 0;
        } else if (p < 0) {
            ++s.losers;
            s.grossLossCents += p;
            s.largestLossCents = std::min(s.largestLossCents.value_or(p), p);
            ++lossRun;
            winRun = 0;
        } else {
            ++s.even;
            winRun = lossRun = 0;
        }
        // Taken after each trade, so a run still going at the last one counts too.
        s.longestWinRun = std::max(s.longestWinRun, winRun);
        s.longestLossRun = std::max(s.longestLossRun, lossRun);
    }
    if (s.grossLossCents != 0)
        s.profitFactor = static_cast<double>(s.grossProfitCents) / static_cast<double>(-s.grossLossCents);
    if (s.trades > 0) s.expectedPayoff = static_cast<double>(s.netProfitCents) / s.trades;
    if (s.winners > 0) s.averageWinCents = static_cast<double>(s.grossProfitCents) / s.winners;
    if (s.losers > 0) s.averageLossCents = static_cast<double>(s.grossLossCents) / s.losers;
    s.startBalanceCents = balanceNowCents - s.netProfitCents;
    s.balanceDrawdown = MaximalDrawdown(BalanceCurve(history, balanceNowCents));
    if (!equity.empty()) s.equityDrawdown = MaximalDrawdown(equity);
    return s;
}

}  // namespace talvin::report
