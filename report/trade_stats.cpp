/*
 * Turns history records and the balance of today into the figures of a report. Compute drives the
 * rest: it takes the trades in closing order, totals them, passes the same list to AddStreaks,
 * then has BalanceCurve build a curve for the two drawdown functions, which also measure the
 * equity curve when it has points. Only the final balance is given, so the starting one is found
 * by working backwards from it. Nothing is kept between calls, and money stays in whole cents
 * until a ratio or mean is taken.
 */
#include "report/trade_stats.h"

#include <algorithm>

#include "talvin2_protocol.h"

namespace talvin::report {

// A record of another type drops out of the totals, the runs and the balance curve alike, since
// they all start from TradesInClosingOrder.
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
        // Strictly greater, so a high reached twice keeps its earlier time.
        if (p.cents > peak.cents) peak = p;
        const int64_t fall = peak.cents - p.cents;
        if (fall > best.cents) {
            best.cents = fall;
            best.peakCents = peak.cents;
            best.troughCents = p.cents;
            best.peakTime = peak.time;
            best.troughTime = p.time;
            // A peak of zero or below has no meaningful percentage; the fall in money still counts
            // and the percentage stays 0.
            best.percent = peak.cents > 0 ? 100.0 * static_cast<double>(fall) / static_cast<double>(peak.cents) : 0;
        }
    }
    return best;
}

// Can pick another fall than MaximalDrawdown: on 1000, 700, 5000, 4000 this one returns the fall
// of 300 (30 percent), the other the fall of 1000 (20 percent).
Drawdown RelativeDrawdown(const std::vector<CurvePoint>& curve) {
    Drawdown best;
    if (curve.empty()) return best;
    CurvePoint peak = curve.front();
    for (const CurvePoint& p : curve) {
        if (p.cents > peak.cents) peak = p;
        // Guards the division below. A trough may be negative, so the percentage can exceed 100.
        if (peak.cents <= 0 || p.cents >= peak.cents) continue;
        const int64_t fall = peak.cents - p.cents;
        const double percent = 100.0 * static_cast<double>(fall) / static_cast<double>(peak.cents);
        if (percent > best.percent) {
            // The values follow the order of Drawdown's fields; reordering the struct would
            // silently mix them up.
            best = {fall, percent, peak.cents, p.cents, peak.time, p.time};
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
    // With 10500 now and trades of +800 and -300, net is 500 and the points are 10000, 10800 and
    // 10500. The last point always equals the balance passed in.
    int64_t balance = balanceNowCents - net;
    curve.push_back({first, balance});
    for (const TradeRecord& t : trades) {
        balance += t.profitCents;
        curve.push_back({t.closeTime, balance});
    }
    return curve;
}

namespace {

// The runs of winners and of losers, in closing order: the longest and the
// largest by sum of each, and their mean length.
void AddStreaks(const std::vector<TradeRecord>& trades, Statistics& s) {
    int winRuns = 0, lossRuns = 0, winTrades = 0, lossTrades = 0;
    Streak run;
    int sign = 0;   // of the run going on: +1 winners, -1 losers, 0 none
    // Books the run going on and clears it. With sign 0 it books nothing, so calling it before the
    // first trade or after an even one is harmless.
    auto endRun = [&] {
        if (sign > 0) {
            ++winRuns;
            winTrades += run.count;
            if (run.count > s.mostWins.count) s.mostWins = run;
            if (run.cents > s.mostProfit.cents) s.mostProfit = run;
        } else if (sign < 0) {
            ++lossRuns;
            lossTrades += run.count;
            if (run.count > s.mostLosses.count) s.mostLosses = run;
            if (run.cents < s.mostLoss.cents) s.mostLoss = run;
        }
        run = {};
        sign = 0;
    };
    for (const TradeRecord& t : trades) {
        const int now = t.profitCents > 0 ? 1 : t.profitCents < 0 ? -1 : 0;
        if (now != sign) endRun();
        sign = now;
        if (now != 0) {
            ++run.count;
            run.cents += t.profitCents;
        }
    }
    // No change of sign follows the last trade, so its run must be closed here or it would be
    // lost. Profits of 500, 300, 0, 100 and -200 give winning runs of 2 and 1, a mean of 1.5.
    endRun();
    if (winRuns > 0) s.averageWinRun = static_cast<double>(winTrades) / winRuns;
    if (lossRuns > 0) s.averageLossRun = static_cast<double>(lossTrades) / lossRuns;
}

}  // namespace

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
            // value_or(p) lets the first winner set the figure, which stays empty when nothing
            // won.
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
        s.longestWinRun = std::max(s.longestWinRun, winRun);
        s.longestLossRun = std::max(s.longestLossRun, lossRun);
    }
    if (s.grossLossCents != 0)
        s.profitFactor = static_cast<double>(s.grossProfitCents) / static_cast<double>(-s.grossLossCents);
    if (s.trades > 0) s.expectedPayoff = static_cast<double>(s.netProfitCents) / s.trades;
    if (s.winners > 0) s.averageWinCents = static_cast<double>(s.grossProfitCents) / s.winners;
    if (s.losers > 0) s.averageLossCents = static_cast<double>(s.grossLossCents) / s.losers;
    for (const TradeRecord& t : trades) {
        // The list holds buys and sells only, so whatever is not a buy is a sell.
        const bool buy = t.type == TALVIN_ORDER_BUY;
        (buy ? s.longTrades : s.shortTrades) += 1;
        if (t.profitCents > 0) (buy ? s.longWinners : s.shortWinners) += 1;
    }
    AddStreaks(trades, s);
    s.startBalanceCents = balanceNowCents - s.netProfitCents;
    const std::vector<CurvePoint> balance = BalanceCurve(history, balanceNowCents);
    s.balanceDrawdown = MaximalDrawdown(balance);
    s.balanceRelative = RelativeDrawdown(balance);
    // Without samples both equity figures stay unset, which differs from a recorded curve that
    // never fell.
    if (!equity.empty()) {
        s.equityDrawdown = MaximalDrawdown(equity);
        s.equityRelative = RelativeDrawdown(equity);
    }
    // Beginning at the start balance keeps the result at 0 or more, even when both curves are
    // empty.
    int64_t lowest = s.startBalanceCents;
    for (const std::vector<CurvePoint>* curve : {&balance, &equity})
        for (const CurvePoint& p : *curve) lowest = std::min(lowest, p.cents);
    s.absoluteDrawdownCents = s.startBalanceCents - lowest;
    return s;
}

}  // namespace talvin::report
