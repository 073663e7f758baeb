/*
 * Checks the arithmetic behind the report on plain records, without rendering a page: which
 * records are trades and in what order, the balance curve, the drawdowns and the totals of
 * Compute. Compute receives the history and today's balance and works back to the starting one, so
 * a test has to pass a balance that fits its trades. The equity curve is an optional third input,
 * and the equity drawdowns stay unset when it is left out. Two hand-computed runs supply the
 * expected totals; small curves and single trades cover the limits.
 */
#include <gtest/gtest.h>

#include "report/trade_stats.h"
#include "report_fixture.h"

namespace talvin::report {
namespace {

using fixture::T0;

TEST(ReportStats, HandComputedRun) {
    const Statistics s = Compute(fixture::History(), fixture::BALANCE_NOW);
    EXPECT_EQ(s.trades, 6);
    EXPECT_EQ(s.winners, 3);
    EXPECT_EQ(s.losers, 2);
    EXPECT_EQ(s.even, 1);
    EXPECT_EQ(s.grossProfitCents, 21500);
    EXPECT_EQ(s.grossLossCents, -15000);
    EXPECT_EQ(s.netProfitCents, 6500);
    ASSERT_TRUE(s.profitFactor);
    EXPECT_NEAR(*s.profitFactor, 215.0 / 150.0, 1e-12);
    ASSERT_TRUE(s.expectedPayoff);
    // In cents and unrounded: 1083.33, which the page writes as 10.83.
    EXPECT_NEAR(*s.expectedPayoff, 6500.0 / 6, 1e-9);
    EXPECT_EQ(s.startBalanceCents, 1000000);
    EXPECT_EQ(s.balanceDrawdown.cents, 15000);
    EXPECT_EQ(s.balanceDrawdown.peakCents, 1019000);
    EXPECT_EQ(s.balanceDrawdown.troughCents, 1004000);
    EXPECT_EQ(s.balanceDrawdown.peakTime, T0 + 2500);
    EXPECT_EQ(s.balanceDrawdown.troughTime, T0 + 4000);
    EXPECT_NEAR(s.balanceDrawdown.percent, 100.0 * 150 / 10190, 1e-9);
    EXPECT_EQ(s.largestWinCents, 15000);
    EXPECT_EQ(s.largestLossCents, -12000);
    ASSERT_TRUE(s.averageWinCents && s.averageLossCents);
    EXPECT_NEAR(*s.averageWinCents, 21500.0 / 3, 1e-9);
    EXPECT_NEAR(*s.averageLossCents, -7500.0, 1e-9);
    EXPECT_EQ(s.longestWinRun, 2);
    EXPECT_EQ(s.longestLossRun, 1);   // the zero-profit trade parts the two losers
    EXPECT_FALSE(s.equityDrawdown);
}

TEST(ReportStats, OnlyPositionsAreTradesInClosingOrder) {
    const std::vector<TradeRecord> t = TradesInClosingOrder(fixture::History());
    std::vector<int32_t> tickets;
    for (const TradeRecord& r : t) tickets.push_back(r.ticket);
    EXPECT_EQ(tickets, (std::vector<int32_t>{1, 2, 3, 6, 4, 7}));
    // The fixture's own buy limit #5, now cancelled instead of deleted. The loop alters nothing
    // but the type: whichever pending type it is, such a record was never a position.
    TradeRecord cancelled = fixture::History()[0];
    cancelled.reason = TALVIN_REASON_CANCELLED;
    for (int type : {TALVIN_ORDER_BUY_LIMIT, TALVIN_ORDER_SELL_LIMIT, TALVIN_ORDER_BUY_STOP, TALVIN_ORDER_SELL_STOP}) {
        cancelled.type = type;
        EXPECT_FALSE(IsTrade(cancelled)) << type;
    }
}

TEST(ReportStats, BalanceCurveStartsFromTodayMinusTheNet) {
    const std::vector<CurvePoint> c = BalanceCurve(fixture::History(), fixture::BALANCE_NOW);
    std::vector<int64_t> cents, times;
    for (const CurvePoint& p : c) cents.push_back(p.cents), times.push_back(p.time - T0);
    // 1006500 less the net 6500 gives 1000000; each close then adds its own result, the
    // zero-profit one repeating 1007000, and the last point is back at today's balance.
    EXPECT_EQ(cents, (std::vector<int64_t>{1000000, 1015000, 1019000, 1007000, 1007000, 1004000, 1006500}));
    // It starts when the first trade opened (#2 and #4 opened at 1500, #1 at 1000).
    EXPECT_EQ(times, (std::vector<int64_t>{1000, 2000, 2500, 3000, 3500, 4000, 4500}));
    // Without a trade there is no opening time to start from, so there is no point at all, even
    // though the balance is known.
    EXPECT_TRUE(BalanceCurve({}, 500).empty());
}

TEST(ReportStats, EdgeCases) {
    // No trades at all: nothing to divide by.
    Statistics none = Compute({}, 100000);
    EXPECT_EQ(none.trades, 0);
    EXPECT_FALSE(none.profitFactor);
    EXPECT_FALSE(none.expectedPayoff);
    EXPECT_FALSE(none.largestWinCents);
    EXPECT_FALSE(none.averageLossCents);
    EXPECT_EQ(none.startBalanceCents, 100000);
    // Winners only: profit factor has no losses to divide by.
    std::vector<TradeRecord> wins = {fixture::History()[1], fixture::History()[2]};
    // #1 and #2 end at the peak: 1019000 - 19000 = 1000000 to start with, and a balance that just
    // rises has a drawdown of 0.
    Statistics w = Compute(wins, 1019000);
    EXPECT_FALSE(w.profitFactor);
    EXPECT_EQ(w.longestWinRun, 2);
    EXPECT_EQ(w.balanceDrawdown.cents, 0);
    // A lone zero-profit trade is a trade, but neither a winner nor a loser.
    Statistics z = Compute({fixture::History()[5]}, 1000000);
    EXPECT_EQ(z.trades, 1);
    EXPECT_EQ(z.winners + z.losers, 0);
    EXPECT_EQ(z.even, 1);
    ASSERT_TRUE(z.expectedPayoff);
    // Present and 0, unlike the unset value of an empty history: there is one trade to divide by.
    EXPECT_EQ(*z.expectedPayoff, 0);
    EXPECT_FALSE(z.profitFactor);
}

TEST(ReportStats, MaximalDrawdownTable) {
    struct Case {
        const char* name;
        std::vector<int64_t> curve;
        int64_t fall, peak, trough;
        size_t peakAt, troughAt;
    };
    // With the later, lower peak, 1080 does not pass 1100, so the fall is still measured from
    // there: 1100 - 900 = 200. After the new peak the fall of 50 from 1500 is smaller than the
    // earlier 100, which stays. On equal falls the first is kept, so only a strictly larger one
    // may replace it.
    const Case cases[] = {
        {"empty", {}, 0, 0, 0, 0, 0},
        {"rising", {100, 200, 300}, 0, 0, 0, 0, 0},
        {"falls at once", {1000, 900, 950}, 100, 1000, 900, 0, 1},
        {"loss after a peak, then more", {1000, 1200, 1100, 1050, 1300}, 150, 1200, 1050, 1, 3},
        {"a later, lower peak falls further", {1000, 1100, 1050, 1080, 900}, 200, 1100, 900, 1, 4},
        {"a new peak resets the fall", {1000, 1100, 1000, 1500, 1450}, 100, 1100, 1000, 1, 2},
        {"equal falls: the first", {1000, 900, 1000, 900}, 100, 1000, 900, 0, 1},
    };
    for (const Case& c : cases) {
        std::vector<CurvePoint> curve;
        for (size_t i = 0; i < c.curve.size(); ++i) curve.push_back({static_cast<int64_t>(10 * i), c.curve[i]});
        const Drawdown d = MaximalDrawdown(curve);
        EXPECT_EQ(d.cents, c.fall) << c.name;
        // Without a fall there is no peak or trough to compare, and the percentage below would be
        // 0 / 0.
        if (c.fall == 0) continue;
        EXPECT_EQ(d.peakCents, c.peak) << c.name;
        EXPECT_EQ(d.troughCents, c.trough) << c.name;
        EXPECT_EQ(d.peakTime, static_cast<int64_t>(10 * c.peakAt)) << c.name;
        EXPECT_EQ(d.troughTime, static_cast<int64_t>(10 * c.troughAt)) << c.name;
        EXPECT_NEAR(d.percent, 100.0 * c.fall / c.peak, 1e-9) << c.name;
    }
}

TEST(ReportStats, EquityDrawdownWhenGiven) {
    const std::vector<CurvePoint> equity = {{0, 1000000}, {10, 1030000}, {20, 990000}, {30, 1010000},
                                            {40, 980000}, {50, 1050000}, {60, 1020000}};
    const Statistics s = Compute(fixture::History(), fixture::BALANCE_NOW, equity);
    ASSERT_TRUE(s.equityDrawdown);
    // From 1030000 to 980000: the rise to 1010000 in between makes no new peak, and the later fall
    // from 1050000 is just 30000.
    EXPECT_EQ(s.equityDrawdown->cents, 50000);
    EXPECT_EQ(s.equityDrawdown->peakCents, 1030000);
    EXPECT_NEAR(s.equityDrawdown->percent, 100.0 * 500 / 10300, 1e-9);
    EXPECT_EQ(s.balanceDrawdown.cents, 15000);   // the balance's own, unchanged
}


// The figures MetaTrader's tester report shows, against the second
// hand-computed run of report_fixture.h.
TEST(ReportStats, TesterFiguresOfAHandComputedRun) {
    const Statistics s = Compute(fixture::Runs(), fixture::RUNS_BALANCE_NOW, fixture::RunsEquity());
    EXPECT_EQ(s.trades, 11);
    EXPECT_EQ(s.startBalanceCents, 100000);
    EXPECT_EQ(s.winners, 5);
    EXPECT_EQ(s.losers, 5);
    EXPECT_EQ(s.longTrades, 6);
    EXPECT_EQ(s.longWinners, 3);
    EXPECT_EQ(s.shortTrades, 5);
    EXPECT_EQ(s.shortWinners, 2);

    EXPECT_EQ(s.balanceDrawdown.cents, 61000);
    EXPECT_NEAR(s.balanceDrawdown.percent, 100.0 * 610 / 5100, 1e-9);
    // Maximal is the largest fall in money, relative the largest in percent, and they can be
    // different falls: 450.00 is less than 610.00, but it is 37.50% of its peak against 11.96%.
    EXPECT_EQ(s.balanceRelative.cents, 45000);
    EXPECT_NEAR(s.balanceRelative.percent, 37.5, 1e-9);
    EXPECT_EQ(s.balanceRelative.peakCents, 120000);
    EXPECT_EQ(s.balanceRelative.troughCents, 75000);
    ASSERT_TRUE(s.equityDrawdown && s.equityRelative);
    EXPECT_EQ(s.equityDrawdown->cents, 75000);
    EXPECT_NEAR(s.equityDrawdown->percent, 100.0 * 750 / 5150, 1e-9);
    EXPECT_EQ(s.equityRelative->cents, 30000);
    EXPECT_NEAR(s.equityRelative->percent, 30.0, 1e-9);
    EXPECT_EQ(s.absoluteDrawdownCents, 30000);

    EXPECT_EQ(s.mostWins.count, 3);
    EXPECT_EQ(s.mostWins.cents, 435000);
    EXPECT_EQ(s.mostLosses.count, 2);
    // Chosen by length, the first one on a tie; mostLoss below is chosen by money and so takes the
    // other run of two, -610.00.
    EXPECT_EQ(s.mostLosses.cents, -40000);
    EXPECT_EQ(s.mostProfit.cents, 435000);
    EXPECT_EQ(s.mostProfit.count, 3);
    EXPECT_EQ(s.mostLoss.cents, -61000);
    EXPECT_EQ(s.mostLoss.count, 2);
    ASSERT_TRUE(s.averageWinRun && s.averageLossRun);
    EXPECT_NEAR(*s.averageWinRun, 5.0 / 3, 1e-12);
    EXPECT_NEAR(*s.averageLossRun, 5.0 / 3, 1e-12);

    // Without the equity the absolute drawdown is the balance's.
    const Statistics b = Compute(fixture::Runs(), fixture::RUNS_BALANCE_NOW);
    // 1000.00 less the balance's low of 750.00, where the equity's low of 700.00 gave 300.00
    // above.
    EXPECT_EQ(b.absoluteDrawdownCents, 25000);
    EXPECT_FALSE(b.equityRelative);
    // A run that never goes below its start has none; no trades, no runs.
    EXPECT_EQ(Compute({fixture::Runs()[0]}, 120000).absoluteDrawdownCents, 0);
    const Statistics none = Compute({}, 100000);
    EXPECT_FALSE(none.averageWinRun);
    EXPECT_EQ(none.mostLoss.count, 0);
    EXPECT_EQ(none.balanceRelative.cents, 0);
}

}  // namespace
}  // namespace talvin::report
