// Bar series of one symbol, the price path the replay walks through each
// bar, and the bars of any timeframe built from the series.
//
// A series may mix resolutions (the generator keeps hour bars for the far
// past and minute bars for the recent weeks); each bar carries its own
// duration. A bar of duration D that opens at S is walked as four straight
// pieces: open at S, then the first extreme at S + D/4, the second at
// S + D/2 and the close at S + 3D/4, where it rests until the next bar
// opens. A rising bar (close >= open) dips to its low first, a falling one
// climbs to its high first, as bar-driven testers do. Between two bars the
// price jumps from the close to the next open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "papertrade/engine/symbols.h"

namespace talvin::paper {

struct Bar {
    int64_t time = 0;        // Unix seconds of its open
    int32_t duration = 60;   // seconds
    Points open = 0, high = 0, low = 0, close = 0;
    int64_t volume = 0;
};

// Bars beyond the stored ones, made on demand (the generator).
class BarSource {
public:
    virtual ~BarSource() = default;
    // Appends bars until the last one opens after unixSeconds.
    virtual void ExtendPast(int64_t unixSeconds, std::vector<Bar>& bars) = 0;
};

class BarSeries {
public:
    BarSeries() = default;
    explicit BarSeries(std::vector<Bar> bars) : bars_(std::move(bars)) {}
    explicit BarSeries(std::unique_ptr<BarSource> source) : source_(std::move(source)) {}

    // With a source: bars exist up to beyond unixSeconds afterwards.
    // Stored bars only: the last close holds after the last bar.
    void Cover(int64_t unixSeconds);

    const std::vector<Bar>& Bars() const { return bars_; }
    bool Empty() const { return bars_.empty(); }

    // Index of the last bar that opened at or before the time, or -1.
    int64_t IndexAtMs(int64_t unixMs) const;

    // Bid on the path at that time (before the first bar: its open).
    Points PriceAtMs(int64_t unixMs) const;
    // The first moment after unixMs at which the path bends or jumps;
    // INT64_MAX when it stays flat for ever (after the last stored bar).
    int64_t NextVertexAfterMs(int64_t unixMs) const;
    // True when a bar opens exactly then (the path jumps there).
    bool BarOpensAtMs(int64_t unixMs) const;

    // The bar at index i as it stands at unixMs: a bar still forming has
    // the high and low reached so far, the current price as close and its
    // volume in proportion to the time gone.
    Bar BarAsOf(int64_t i, int64_t unixMs) const;

private:
    std::vector<Bar> bars_;
    std::unique_ptr<BarSource> source_;
};

// The standard timeframes in minutes: M1 M5 M15 M30 H1 H4 D1 W1 MN1.
bool IsStandardTimeframe(int minutes);
// Start of the timeframe's bar that holds the time. Days and shorter are
// counted from 00:00; weeks start on Sunday 00:00; MN1 is the calendar month.
int64_t TimeframeBucket(int64_t unixSeconds, int minutes);

// The newest `count` bars of the timeframe as they stand at unixMs, oldest
// first (the last one is still forming). Source bars coarser than the
// timeframe end the walk into the past, so a timeframe finer than the data
// yields no bars.
std::vector<Bar> AggregateBars(const BarSeries& series, int minutes, int count, int64_t unixMs);

}  // namespace talvin::paper
