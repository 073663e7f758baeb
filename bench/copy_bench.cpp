// Cost of the copy stage of HistoryKot and OpenPos / HistoryPos: the
// library's own CopyBars and CopyPositions reading a named block that holds
// N records and writing the host's records, each Unix time converted to a
// date-time in the user's formats.
//
// Each of those makes exactly one block access, and an access begins with
// the protocol's 10 ms pause (virtual on the simulated platform, real under
// Windows). The pause and the open/map/unmap/close around it cost the same
// whatever the count, so the copy stage is taken as
//     median time of a call with N records - median time of a call with 1,
// the two kinds of call alternating so that both see the same machine.
//
//   talvin_copy_bench [--records N] [--reps R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "copy_blocks.h"
#include "market/bars.h"
#include "common/unix_time.h"
#include "talvin2_blocks.h"
#include "trading/positions.h"

namespace talvin::bench {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Bars a minute apart from 2024-01-01, and positions opened an hour apart:
// times inside 1980..2100, so every record takes the converter's real path.
constexpr uint32_t FIRST_TIME = 1704067200u;

void FillBarBlock(uint8_t* bytes, int n) {
    for (int k = 0; k < n; ++k) {
        TalvinBlockBar b{};
        b.barUnixTime = FIRST_TIME + 60u * static_cast<uint32_t>(k);
        b.barValue1 = 1.1 + k * 1e-6;
        b.barValue2 = b.barValue1 + 0.0005;
        b.barValue3 = b.barValue1 - 0.0005;
        b.barValue4 = b.barValue1 + 0.0001;
        b.barExtra = 100 + k % 1000;
        std::memcpy(bytes + sizeof b * k, &b, sizeof b);
    }
}

void FillPositionBlock(uint8_t* bytes, int n) {
    for (int k = 0; k < n; ++k) {
        TalvinBlockPosition p{};
        p.posNumber1 = 1000000 + k;
        std::snprintf(p.posText, sizeof p.posText, "%s", k % 2 ? "GBPUSD" : "EURUSD");
        p.posWord1 = static_cast<int16_t>(k % 6);
        p.posNumber2 = 777;
        p.posUnixTime1 = FIRST_TIME + 3600u * static_cast<uint32_t>(k % 50000);
        p.posValue1 = 0.1;
        p.posUnixTime2 = 0;   // open: no close time
        p.posValue2 = 1.1;
        p.posValue5 = 1.1002;
        p.posValue6 = 2.0;
        std::memcpy(bytes + sizeof p * k, &p, sizeof p);
    }
}

struct Row {
    std::string what, locale;
    int records = 0;
    double wholeMs = 0, oneMs = 0, stageMs = 0;
    double bestStageMs = 0;   // fastest call with N minus fastest with 1
    bool ok = true;
    std::string error;
};

template <class Call>
Row Measure(const std::string& what, const std::string& locale, int n, int reps, Call&& call) {
    Row row;
    row.what = what;
    row.locale = locale;
    row.records = n;
    // Warm: the host's records touched, the code and the view paths run once.
    for (int i = 0; i < 2; ++i) {
        call(n);
        call(1);
    }
    std::vector<double> whole, one;
    for (int r = 0; r < reps; ++r) {
        auto t0 = Clock::now();
        int got = call(n);
        whole.push_back(MsSince(t0));
        if (got != n && row.ok) {
            row.ok = false;
            row.error = "returned " + std::to_string(got) + " of " + std::to_string(n);
        }
        t0 = Clock::now();
        call(1);
        one.push_back(MsSince(t0));
    }
    row.wholeMs = Median(whole);
    row.oneMs = Median(one);
    row.stageMs = row.wholeMs - row.oneMs;
    row.bestStageMs = *std::min_element(whole.begin(), whole.end()) -
                      *std::min_element(one.begin(), one.end());
    return row;
}

}  // namespace

int Main(int argc, char** argv) {
    int n = 100000;
    int reps = 21;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0) n = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
    }
    if (n < 2) n = 2;
    if (reps < 1) reps = 1;

    uint8_t* barBlock = bench::CreateNamedBlock(TALVIN_BLOCK_BARS, sizeof(TalvinBlockBar) * n);
    uint8_t* openBlock =
        bench::CreateNamedBlock(TALVIN_BLOCK_OPEN, sizeof(TalvinBlockPosition) * n);
    if (!barBlock || !openBlock) {
        std::printf("cannot create the blocks\n");
        return 2;
    }
    FillBarBlock(barBlock, n);
    FillPositionBlock(openBlock, n);
    std::vector<TalvinBar> bars(n);
    std::vector<TalvinPosition> positions(n);

    std::vector<Row> rows;
    const std::vector<std::string> locales = bench::LocaleChoices();
    bool converted = true;
    for (size_t l = 0; l < locales.size(); ++l) {
        bench::SelectLocale(l);
        const talvin::UnixTimeConverter toDateTime;
        rows.push_back(Measure("bars (CopyBars)", locales[l], n, reps, [&](int count) {
            return talvin::CopyBars(bars.data(), count, toDateTime);
        }));
        rows.push_back(Measure("positions (CopyPositions)", locales[l], n, reps, [&](int count) {
            return talvin::CopyPositions(positions.data(), TALVIN_BLOCK_OPEN, count, toDateTime);
        }));
        // The conversion alone, for a sense of its share of the stage.
        std::vector<double> times;
        volatile double sink = 0;
        for (int r = 0; r < reps; ++r) {
            auto t0 = Clock::now();
            double s = 0;
            for (int k = 0; k < n; ++k) s += toDateTime(FIRST_TIME + 60u * static_cast<uint32_t>(k));
            times.push_back(MsSince(t0));
            sink = sink + s;
        }
        Row conv;
        conv.what = "  of which: time conversion alone";
        conv.locale = locales[l];
        conv.records = n;
        conv.stageMs = Median(times);
        conv.bestStageMs = *std::min_element(times.begin(), times.end());
        rows.push_back(conv);
        // The copy is checked, not only timed.
        for (int k : {0, n / 2, n - 1}) {
            const double want = toDateTime(FIRST_TIME + 60u * static_cast<uint32_t>(k));
            if (bars[k].barTime != want || bars[k].barExtra != 100 + k % 1000) converted = false;
        }
    }

    std::printf("Copy stage, %d records, median of %d (best: fastest call with N minus fastest with 1),"
                " platform: %s\n\n", n, reps, bench::PlatformName());
#ifdef TALVIN_BENCH_SANITIZED
    std::printf("WARNING: built with the sanitizers; configure with -DTALVIN_SANITIZE=OFF for real figures\n");
#endif
    std::printf("| stage | locale | records | call with N ms | call with 1 ms | copy stage ms |"
                " million records/s | best copy stage ms |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
    bool allOk = converted;
    for (const Row& r : rows) {
        const double rate = r.stageMs > 0 ? (r.records - (r.oneMs > 0 ? 1 : 0)) / (r.stageMs / 1000.0) / 1e6 : 0;
        if (r.oneMs > 0 || r.wholeMs > 0)
            std::printf("| %s | %s | %d | %.3f | %.3f | %.3f | %.2f | %.3f |%s\n", r.what.c_str(),
                        r.locale.c_str(), r.records, r.wholeMs, r.oneMs, r.stageMs, rate,
                        r.bestStageMs, r.ok ? "" : (" FAILED: " + r.error).c_str());
        else
            std::printf("| %s | %s | %d | | | %.3f | %.2f | %.3f |\n", r.what.c_str(),
                        r.locale.c_str(), r.records, r.stageMs, rate, r.bestStageMs);
        allOk = allOk && r.ok;
    }
    if (!converted) std::printf("FAILED: a copied bar does not hold the converted time\n");
    return allOk ? 0 : 1;
}

}  // namespace talvin::bench

int main(int argc, char** argv) { return talvin::bench::Main(argc, argv); }
