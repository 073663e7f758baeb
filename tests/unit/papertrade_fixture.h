// Hand-made markets for the paper terminal's native tests:
// point by point, so every fill price and time can be worked out by hand.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "papertrade/engine/calendar.h"
#include "papertrade/engine/market.h"

namespace talvin::paper::test {

// Tuesday 2024-01-02 10:00:00 server time.
inline int64_t T0() { return UnixFromCivil(CivilTime{2024, 1, 2, 10, 0, 0}); }

inline Bar B(int64_t time, Points o, Points h, Points l, Points c, int64_t volume = 100, int32_t duration = 60) {
    Bar b;
    b.time = time;
    b.duration = duration;
    b.open = o;
    b.high = h;
    b.low = l;
    b.close = c;
    b.volume = volume;
    return b;
}

inline SymbolFeed Feed(const std::string& name, std::vector<Bar> bars) {
    SymbolFeed f;
    f.info = GuessSymbol(name);
    f.series = BarSeries(std::move(bars));
    return f;
}

// A flat series: the price never moves.
inline std::vector<Bar> Flat(Points price, int minutes = 240) {
    std::vector<Bar> bars;
    for (int i = 0; i < minutes; ++i) bars.push_back(B(T0() + 60 * i, price, price, price, price));
    return bars;
}

inline std::unique_ptr<Market> MakeMarket(std::vector<SymbolFeed> feeds, MarketConfig config = {},
                                          int64_t startMs = T0() * 1000) {
    std::string error;
    auto m = Market::Create(config, std::move(feeds), startMs, &error);
    EXPECT_TRUE(m) << error;
    return m;
}

// EURUSD alone (spread 10 points) on the given minute bars.
inline std::unique_ptr<Market> Eurusd(std::vector<Bar> bars, MarketConfig config = {}) {
    std::vector<SymbolFeed> feeds;
    feeds.push_back(Feed("EURUSD", std::move(bars)));
    return MakeMarket(std::move(feeds), config);
}

// The price of a point count on a 5-digit grid, as a host would pass it
// after the library's narrowing to single precision.
inline double Px(Points p, int digits = 5) { return static_cast<double>(static_cast<float>(ToPrice(p, digits))); }
inline double Lots(double lots) { return static_cast<double>(static_cast<float>(lots)); }

inline const Order* FindOrder(const std::vector<Order>& list, int32_t ticket) {
    for (const Order& o : list)
        if (o.ticket == ticket) return &o;
    return nullptr;
}

}  // namespace talvin::paper::test
