// The built-in price generator: a seeded random walk of whole points for
// symbols that have no data file.
//
// It runs only on integers, so the same seed gives the same bars on every
// machine and compiler, native or cross-built. The walk trades Monday
// 00:00 to Friday 23:59 server time, with hour bars for the far past and
// minute bars from `minuteFrom` on; volatility follows the hour of the day
// (quiet in Asia, busiest when London and New York overlap), a weak pull
// keeps the price near its start over months, and Monday opens with a
// small weekend gap.
#pragma once

#include <cstdint>
#include <memory>

#include "papertrade/engine/bar_series.h"
#include "papertrade/engine/symbols.h"

namespace talvin::paper {

class SplitMix64 {
public:
    explicit SplitMix64(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    // About N(0, 1) scaled by 65536 (sum of twelve 16-bit uniforms).
    int64_t Normal65536();

private:
    uint64_t state_;
};

// Bars from historyFrom (hour bars) and from minuteFrom (minute bars) on;
// both are rounded down to 00:00 of their day.
std::unique_ptr<BarSource> MakeGenerator(const SymbolInfo& info, uint64_t seed, int64_t historyFrom,
                                         int64_t minuteFrom);

// The symbol's share of the seed: the same seed gives each symbol its own walk.
uint64_t SymbolSeed(uint64_t seed, const std::string& symbol);

}  // namespace talvin::paper
