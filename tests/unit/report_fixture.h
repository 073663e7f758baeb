// A small run of trades whose figures were worked out by hand; the
// statistics and the HTML tests both read it.
//
// Start 10000.00. In closing order:
//   #1  buy   closed         +150.00   10150.00
//   #2  sell  partly closed   +40.00   10190.00  <- the peak
//   #3  buy   stop loss      -120.00   10070.00
//   #6  buy   closed            0.00   10070.00  (neither: ends the run of losers)
//   #4  sell  closed          -30.00   10040.00  <- the trough: the rest of #2
//   #7  sell  take profit     +25.00   10065.00
// #5 is a buy limit deleted before it filled (not a trade); #8 is still open.
//   trades 6, winners 3, losers 2, neither 1
//   gross profit 215.00, gross loss -150.00, net 65.00
//   profit factor 215 / 150 = 1.43, expected payoff 65 / 6 = 10.83
//   drawdown 10190 - 10040 = 150.00 = 1.47% of 10190
//   largest win 150.00, largest loss -120.00, average win 71.67, average loss -75.00
//   longest run of winners 2 (#1 #2), of losers 1 (#3, #4 are parted by #6)
#pragma once

#include <vector>

#include "report/trade_stats.h"
#include "talvin2_protocol.h"

namespace talvin::report::fixture {

constexpr int64_t T0 = 1704182400;   // 2024.01.02 08:00:00
constexpr int64_t BALANCE_NOW = 1006500;

inline TradeRecord Rec(int32_t ticket, int type, double lots, int64_t open, int64_t close, double openPrice,
                       double closePrice, int64_t cents, int reason, double sl = 0, double tp = 0) {
    TradeRecord r;
    r.ticket = ticket;
    r.symbol = "EURUSD";
    r.type = type;
    r.lots = lots;
    r.openTime = T0 + open;
    r.closeTime = close ? T0 + close : 0;
    r.openPrice = openPrice;
    r.closePrice = closePrice;
    r.stopLoss = sl;
    r.takeProfit = tp;
    r.profitCents = cents;
    r.reason = reason;
    r.digits = 5;
    return r;
}

// In the order a terminal might list it: not the closing order.
inline std::vector<TradeRecord> History() {
    return {
        Rec(5, TALVIN_ORDER_BUY_LIMIT, 1.0, 100, 2600, 1.09000, 1.10200, 0, TALVIN_REASON_DELETED),
        Rec(1, TALVIN_ORDER_BUY, 1.0, 1000, 2000, 1.10000, 1.10150, 15000, TALVIN_REASON_CLOSED),
        Rec(2, TALVIN_ORDER_SELL, 0.5, 1500, 2500, 1.10300, 1.10220, 4000, TALVIN_REASON_PARTLY_CLOSED),
        Rec(7, TALVIN_ORDER_SELL, 0.25, 4100, 4500, 1.10100, 1.10000, 2500, TALVIN_REASON_TAKE_PROFIT, 1.10400, 1.10000),
        Rec(3, TALVIN_ORDER_BUY, 1.2, 2100, 3000, 1.10200, 1.10100, -12000, TALVIN_REASON_STOP_LOSS, 1.10100, 1.10600),
        Rec(6, TALVIN_ORDER_BUY, 0.1, 3100, 3500, 1.10050, 1.10050, 0, TALVIN_REASON_CLOSED),
        Rec(4, TALVIN_ORDER_SELL, 0.5, 1500, 4000, 1.10300, 1.10360, -3000, TALVIN_REASON_CLOSED),
    };
}

inline std::vector<TradeRecord> Open() {
    return {Rec(8, TALVIN_ORDER_BUY, 0.3, 4200, 0, 1.10000, 1.09967, -1000, 0, 1.09500, 0)};
}


// A second run, for the figures of runs and of drawdown in percent, worked
// out by hand. Start 1000.00. In closing order (B buy, S sell):
//   t1  B  +200.00   1200.00
//   t2  S  -300.00    900.00
//   t3  S  -100.00    800.00
//   t4  B     0.00    800.00   (neither: ends the run of losers)
//   t5  B   -50.00    750.00   <- the lowest balance; 450.00 = 37.50% below 1200
//   t6  B +1000.00   1750.00
//   t7  S +3250.00   5000.00
//   t8  B  +100.00   5100.00   <- the highest
//   t9  S  -600.00   4500.00
//   t10 B   -10.00   4490.00   <- 610.00 = 11.96% below 5100
//   t11 S   +10.00   4500.00
// The equity was recorded at 1000, 780, 700, 5150, 4400, 4500.
//   trades 11: 5 won (45.45%), 5 lost (45.45%), 1 neither
//   long 6 (t1 t4 t5 t6 t8 t10), won 3: 50.00%; short 5 (t2 t3 t7 t9 t11), won 2: 40.00%
//   balance: maximal drawdown 610.00 (11.96%), relative 37.50% (450.00)
//   equity: maximal drawdown 750.00 = 14.56% of 5150, relative 30.00% (300.00 of 1000)
//   absolute drawdown 1000 - 700 (the equity's low) = 300.00
//   runs: W(t1) L(t2 t3) - L(t5) W(t6 t7 t8) L(t9 t10) W(t11)
//   maximum consecutive wins 3 (4350.00); losses 2 (-400.00, the first of the two of length 2)
//   maximal consecutive profit 4350.00 (3); loss -610.00 (2)
//   average consecutive wins (1 + 3 + 1) / 3 = 1.67, losses (2 + 1 + 2) / 3 = 1.67
constexpr int64_t RUNS_BALANCE_NOW = 450000;

inline std::vector<TradeRecord> Runs() {
    const int64_t cents[] = {20000, -30000, -10000, 0, -5000, 100000, 325000, 10000, -60000, -1000, 1000};
    const int types[] = {TALVIN_ORDER_BUY, TALVIN_ORDER_SELL, TALVIN_ORDER_SELL, TALVIN_ORDER_BUY,
                         TALVIN_ORDER_BUY, TALVIN_ORDER_BUY, TALVIN_ORDER_SELL, TALVIN_ORDER_BUY,
                         TALVIN_ORDER_SELL, TALVIN_ORDER_BUY, TALVIN_ORDER_SELL};
    std::vector<TradeRecord> out;
    for (int k = 0; k < 11; ++k)
        out.push_back(Rec(k + 1, types[k], 0.1, 1000 * k + 100, 1000 * k + 900, 1.1, 1.1, cents[k],
                          TALVIN_REASON_CLOSED));
    return out;
}

inline std::vector<CurvePoint> RunsEquity() {
    return {{T0, 100000}, {T0 + 2500, 78000}, {T0 + 4900, 70000},
            {T0 + 7900, 515000}, {T0 + 9900, 440000}, {T0 + 10900, 450000}};
}

}  // namespace talvin::report::fixture
