/*
 * Answers what the price is at a given millisecond by walking a path through stored bars, and
 * merges those bars into longer ones. A query finds its bar by binary search, expands it into four
 * corners and interpolates between two of them, all in integers. This relies on the bars being in
 * ascending order of open time. Queries do not extend the series, so with a source Cover has to
 * run first for the time in question. AggregateBars builds on the same queries, so its newest bar
 * agrees with the price path.
 */
#include "papertrade/engine/bar_series.h"

#include <algorithm>
#include <limits>

#include "papertrade/engine/calendar.h"
#include "talvin2_civil_date.h"

namespace talvin::paper {

namespace {

struct Vertex {
    int64_t ms;
    Points price;
};

// The four corners of a bar's path.
void PathOf(const Bar& b, Vertex v[4]) {
    const int64_t s = b.time * 1000;
    // A 60 second bar has its corners 0, 15000, 30000 and 45000 ms after its open.
    const int64_t q = static_cast<int64_t>(b.duration) * 250;   // D/4 in ms
    const bool rising = b.close >= b.open;
    v[0] = {s, b.open};
    v[1] = {s + q, rising ? b.low : b.high};
    v[2] = {s + 2 * q, rising ? b.high : b.low};
    v[3] = {s + 3 * q, b.close};
}

// The two early returns also keep the divisor above zero. From 100 to 107 over 15000 ms, the price
// at 5000 ms is 100 + 35000 / 15000 = 102; on the way back from 107 to 100 it is 105.
Points Between(const Vertex& a, const Vertex& b, int64_t ms) {
    if (ms <= a.ms) return a.price;
    if (ms >= b.ms) return b.price;
    // Truncation toward zero keeps every price a whole point and the walk
    // identical on every compiler.
    return a.price + (b.price - a.price) * (ms - a.ms) / (b.ms - a.ms);
}

// The % operator takes the sign of its left side: -5 % 60 is -5, which becomes 55 here. Times
// before 1970 and the shifted week sum need this.
int64_t PosMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

void BarSeries::Cover(int64_t unixSeconds) {
    // Appending may move the vector's storage, so references into Bars() must not be kept across
    // this call.
    if (source_ && (bars_.empty() || bars_.back().time <= unixSeconds)) source_->ExtendPast(unixSeconds, bars_);
}

int64_t BarSeries::IndexAtMs(int64_t unixMs) const {
    // Last bar with time*1000 <= unixMs.
    auto it = std::upper_bound(bars_.begin(), bars_.end(), unixMs,
                               [](int64_t ms, const Bar& b) { return ms < b.time * 1000; });
    return static_cast<int64_t>(it - bars_.begin()) - 1;
}

Points BarSeries::PriceAtMs(int64_t unixMs) const {
    if (bars_.empty()) return 0;
    int64_t i = IndexAtMs(unixMs);
    if (i < 0) return bars_.front().open;
    Vertex v[4];
    PathOf(bars_[static_cast<size_t>(i)], v);
    if (unixMs < v[1].ms) return Between(v[0], v[1], unixMs);
    if (unixMs < v[2].ms) return Between(v[1], v[2], unixMs);
    // Past the last corner Between returns its price, which is how the close holds until the next
    // bar opens.
    return Between(v[2], v[3], unixMs);
}

int64_t BarSeries::NextVertexAfterMs(int64_t unixMs) const {
    if (bars_.empty()) return std::numeric_limits<int64_t>::max();
    int64_t i = IndexAtMs(unixMs);
    if (i < 0) return bars_.front().time * 1000;
    Vertex v[4];
    PathOf(bars_[static_cast<size_t>(i)], v);
    // The comparison is strict, so a caller stepping from one corner to the next moves forward
    // each time.
    for (const Vertex& x : v)
        if (x.ms > unixMs) return x.ms;
    if (static_cast<size_t>(i) + 1 < bars_.size()) return bars_[static_cast<size_t>(i) + 1].time * 1000;
    return std::numeric_limits<int64_t>::max();
}

bool BarSeries::BarOpensAtMs(int64_t unixMs) const {
    if (unixMs % 1000 != 0) return false;
    int64_t i = IndexAtMs(unixMs);
    return i >= 0 && bars_[static_cast<size_t>(i)].time * 1000 == unixMs;
}

Bar BarSeries::BarAsOf(int64_t i, int64_t unixMs) const {
    Bar b = bars_[static_cast<size_t>(i)];
    const int64_t s = b.time * 1000, d = static_cast<int64_t>(b.duration) * 1000;
    if (unixMs >= s + d) return b;
    Vertex v[4];
    PathOf(b, v);
    Points now = PriceAtMs(unixMs);
    // The path is straight between corners, so its extremes lie at the open, at a corner already
    // passed or at the current price. Take a 60 s bar with open 100, low 90, high 120, close 110
    // and volume 1000, seen after 22.5 s: the price is 105, the low 90, the high 105 and the
    // volume 375.
    Points hi = std::max(b.open, now), lo = std::min(b.open, now);
    for (int k = 1; k < 4; ++k)
        if (v[k].ms <= unixMs) {
            hi = std::max(hi, v[k].price);
            lo = std::min(lo, v[k].price);
        }
    b.high = hi;
    b.low = lo;
    b.close = now;
    b.volume = unixMs <= s ? 0 : b.volume * (unixMs - s) / d;
    return b;
}

bool IsStandardTimeframe(int minutes) {
    switch (minutes) {
        case 1: case 5: case 15: case 30: case 60: case 240: case 1440: case 10080: case 43200:
            return true;
        default:
            return false;
    }
}

int64_t TimeframeBucket(int64_t t, int minutes) {
    if (minutes == 43200) {
        CivilTime c = CivilFromUnix(t);
        return civil::DaysFromCivil<int64_t>(c.year, c.month, 1) * 86400;
    }
    // Thursday 1970-01-01 lies 4 days into its week, so the bucket starts on Sunday 1969-12-28.
    if (minutes == 10080) return t - PosMod(t - 3 * 86400, 7 * 86400);   // 1970-01-04 was a Sunday
    const int64_t len = static_cast<int64_t>(minutes) * 60;
    return t - PosMod(t, len);
}

std::vector<Bar> AggregateBars(const BarSeries& series, int minutes, int count, int64_t unixMs) {
    std::vector<Bar> out;
    if (count <= 0 || minutes <= 0) return out;
    // The longest bar a bucket can hold whole: 28 days for months.
    const int64_t capacity = minutes == 43200 ? 28 * 86400 : static_cast<int64_t>(minutes) * 60;
    int64_t i = series.IndexAtMs(unixMs);
    bool open = false;
    Bar cur;
    for (; i >= 0; --i) {
        const Bar& stored = series.Bars()[static_cast<size_t>(i)];
        // Ending the walk here, rather than skipping the bar, keeps the result free of holes.
        if (stored.duration > capacity) break;
        const Bar b = series.BarAsOf(i, unixMs);
        const int64_t bucket = TimeframeBucket(b.time, minutes);
        if (open && bucket == cur.time) {
            // Walking backwards: this bar comes before what the bucket holds.
            cur.open = b.open;
            cur.high = std::max(cur.high, b.high);
            cur.low = std::min(cur.low, b.low);
            cur.volume += b.volume;
            continue;
        }
        if (open) {
            out.push_back(cur);
            if (static_cast<int>(out.size()) == count) break;
        }
        // The newest bar of a bucket comes first in this walk, so its close is the bucket's close
        // and is not touched by the merging above.
        cur = b;
        cur.time = bucket;
        cur.duration = static_cast<int32_t>(std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max()));
        open = true;
    }
    // The walk ended with a bucket still in hand. When it ended because count was reached, that
    // bucket is already stored and must not be added twice.
    if (open && static_cast<int>(out.size()) < count) out.push_back(cur);
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace talvin::paper
