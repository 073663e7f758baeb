/*
 * Builds a symbol's bars one after another from seeded pseudo-random draws, holding the price in
 * tenths of a point so that small steps survive between bars. ExtendPast appends bars until the
 * last one starts after the asked second. NextBar goes on from the close, clock and random state
 * the bar before it left, so adding, dropping or reordering a draw changes the bars that follow.
 */
#include "papertrade/engine/generator.h"

#include <algorithm>

#include "papertrade/engine/calendar.h"

namespace talvin::paper {

uint64_t SplitMix64::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int64_t SplitMix64::Normal65536() {
    int64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
        uint64_t r = Next();
        for (int j = 0; j < 4; ++j) sum += static_cast<int64_t>((r >> (16 * j)) & 0xFFFF);
    }
    // The result stays within -393210..393210, about six standard deviations each way.
    return sum - 393210;   // twelve uniforms on 0..65535 average 12 * 32767.5
}

uint64_t SymbolSeed(uint64_t seed, const std::string& symbol) {
    uint64_t h = 1469598103934665603ull;   // FNV-1a
    for (unsigned char c : symbol) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return seed * 0x2545F4914F6CDD1Dull ^ h;
}

namespace {

// Volatility by hour of the server day, percent of the symbol's average.
const int HOUR_FACTOR[24] = {60, 60, 70, 70, 65, 65, 80, 120, 140, 130, 120, 115,
                             130, 150, 160, 150, 120, 100, 90, 80, 70, 55, 50, 55};

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

// Tenths of a point to whole points, half away from zero.
Points Round10(int64_t tenths) { return tenths >= 0 ? (tenths + 5) / 10 : -((-tenths + 5) / 10); }

class Generator : public BarSource {
public:
    // The double modulo keeps the remainder in 0..86399 for times before 1970 as well, so both
    // starts round down to midnight, not towards zero.
    Generator(const SymbolInfo& info, uint64_t seed, int64_t historyFrom, int64_t minuteFrom)
        : rng_(seed),
          start10_(info.startPrice * 10),
          price10_(info.startPrice * 10),
          sigma10_(std::max<int64_t>(1, info.minuteSigmaTenths)),
          next_(historyFrom - ((historyFrom % 86400) + 86400) % 86400),
          minuteFrom_(minuteFrom - ((minuteFrom % 86400) + 86400) % 86400) {}

    void ExtendPast(int64_t unixSeconds, std::vector<Bar>& bars) override {
        while (bars.empty() || bars.back().time <= unixSeconds) bars.push_back(NextBar());
    }

private:
    Bar NextBar() {
        // Saturday and Sunday have no bars; Monday opens after a small gap.
        bool gap = false;
        while (WeekDay(next_) == 6 || WeekDay(next_) == 0) {
            next_ += 86400 - next_ % 86400;
            gap = true;
        }
        // Both starts are midnights, so the last hour bar ends exactly where the first minute bar
        // begins.
        const int minutes = next_ < minuteFrom_ ? 60 : 1;
        const int hour = static_cast<int>(next_ / 3600 % 24);
        // sqrt(60) = 7.746: an hour moves as far as sixty minutes in a row.
        const int64_t sigma = minutes == 60 ? sigma10_ * HOUR_FACTOR[hour] * 7746 / 100000
                                            : sigma10_ * HOUR_FACTOR[hour] / 100;
        // Drawn once per weekend, however many days were skipped, with a spread of six average
        // minute moves.
        if (gap) price10_ += rng_.Normal65536() * sigma10_ * 6 / 65536;

        Bar b;
        b.time = next_;
        b.duration = minutes * 60;
        const int64_t open10 = price10_;
        int64_t step = rng_.Normal65536() * sigma / 65536;
        // The pull grows with the distance: 40000 tenths above the start takes 2 tenths off a
        // minute bar and 120 off an hour bar.
        step -= (price10_ - start10_) * minutes / 20000;
        // The close never falls below a tenth of the start price plus one point, which keeps the
        // walk above zero.
        int64_t close10 = std::max(open10 + step, start10_ / 10 + 10);
        const int64_t wickUp = Abs(rng_.Normal65536()) * sigma / 65536 / 2;
        const int64_t wickDown = Abs(rng_.Normal65536()) * sigma / 65536 / 2;
        b.open = Round10(open10);
        b.close = Round10(close10);
        b.high = Round10(std::max(open10, close10) + wickUp);
        b.low = std::max<Points>(1, Round10(std::min(open10, close10) - wickDown));
        // The draw gives 40 to 119 per minute before the hour's factor.
        b.volume = static_cast<int64_t>(40 + rng_.Next() % 80) * HOUR_FACTOR[hour] / 100 * minutes;
        price10_ = close10;
        next_ += b.duration;
        return b;
    }

    SplitMix64 rng_;
    int64_t start10_, price10_, sigma10_;
    int64_t next_, minuteFrom_;
};

}  // namespace

std::unique_ptr<BarSource> MakeGenerator(const SymbolInfo& info, uint64_t seed, int64_t historyFrom,
                                         int64_t minuteFrom) {
    return std::make_unique<Generator>(info, seed, historyFrom, minuteFrom);
}

}  // namespace talvin::paper
