// Bar files, the generator, and the bars of each timeframe the paper
// terminal builds from its series.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "papertrade/engine/csv_bars.h"
#include "papertrade/engine/generator.h"
#include "papertrade_fixture.h"

namespace talvin::paper::test {
namespace {

// Turns civil fields into Unix seconds, with the time of day defaulting to midnight. Bar times are
// in these seconds, while AdvanceTo and AggregateBars take milliseconds, hence the factors of 1000
// in the tests.
int64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return UnixFromCivil(CivilTime{y, mo, d, h, mi, s}); }

// ---- bar files ----------------------------------------------------------

struct CsvCase {
    const char* what;
    const char* text;
    bool header;
    int64_t firstTime;
    // Prices are whole units of the last digit written: 1.10340 with five digits is 110340, but
    // 1.1034 with four is 11034.
    Points open, high, low, close;
    int64_t volume;
    // The parser has to infer digits and period, the first from the decimals written and the
    // second from the distance between the two bars: 00:00 to 00:15 gives 900.
    int digits;
    int32_t period;
};

TEST(PaperCsv, ReadsTheCommonLayoutsWithAndWithoutHeader) {
    const CsvCase cases[] = {
        {"no header",
         "2024.01.02,00:00,1.10340,1.10450,1.10200,1.10400,1234\n"
         "2024.01.02,00:01,1.10400,1.10410,1.10390,1.10395,17\n",
         false, At(2024, 1, 2), 110340, 110450, 110200, 110400, 1234, 5, 60},
        {"header, CR LF and a spreadsheet's UTF-8 mark",
         "\xEF\xBB\xBF" "Date,Time,Open,High,Low,Close,Volume\r\n"
         "2024.01.02,00:00,1.10340,1.10450,1.10200,1.10400,1234\r\n"
         "2024.01.02,00:05,1.10400,1.10410,1.10390,1.10395,17\r\n",
         true, At(2024, 1, 2), 110340, 110450, 110200, 110400, 1234, 5, 300},
        {"semicolons, dashes in the date, seconds in the time",
         "2024-01-02;13:30:00;141.250;141.300;141.200;141.280;10\n"
         "2024-01-02;14:30:00;141.280;141.300;141.200;141.290;11\n",
         false, At(2024, 1, 2, 13, 30), 141250, 141300, 141200, 141280, 10, 3, 3600},
        {"date and time in one field",
         "Time,Open,High,Low,Close,Volume\n"
         "2024.01.02 00:00,1.1034,1.1045,1.1020,1.1040,5\n"
         "2024.01.02 00:01,1.1040,1.1041,1.1039,1.1040,6\n",
         true, At(2024, 1, 2), 11034, 11045, 11020, 11040, 5, 4, 60},
        {"no volume column",
         "2024.01.02,00:00,1.10340,1.10450,1.10200,1.10400\n"
         "2024.01.02,00:01,1.10400,1.10410,1.10390,1.10395\n",
         false, At(2024, 1, 2), 110340, 110450, 110200, 110400, 0, 5, 60},
        {"tabs, compact date, extra columns after the volume",
         "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
         "20240102\t00:00:00\t1.10340\t1.10450\t1.10200\t1.10400\t1234.0\t0\t8\n"
         "20240102\t00:15:00\t1.10400\t1.10410\t1.10390\t1.10395\t99\t0\t8\n",
         true, At(2024, 1, 2), 110340, 110450, 110200, 110400, 1234, 5, 900},
        {"daily bars without a time",
         "2024.01.02,1.10340,1.10450,1.10200,1.10400,1234\n"
         "2024.01.03,1.10400,1.10410,1.10390,1.10395,17\n",
         false, At(2024, 1, 2), 110340, 110450, 110200, 110400, 1234, 5, 86400},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.what);
        CsvBars r = ParseCsvBars(c.text);
        ASSERT_EQ(r.error, "");
        // Every text holds two data rows, so a first row swallowed as a header shows here. It is
        // an assertion because bars[0] is read next.
        ASSERT_EQ(r.bars.size(), 2u);
        EXPECT_EQ(r.hadHeader, c.header);
        EXPECT_EQ(r.digits, c.digits);
        EXPECT_EQ(r.period, c.period);
        const Bar& b = r.bars[0];
        EXPECT_EQ(b.time, c.firstTime);
        EXPECT_EQ(b.open, c.open);
        EXPECT_EQ(b.high, c.high);
        EXPECT_EQ(b.low, c.low);
        EXPECT_EQ(b.close, c.close);
        EXPECT_EQ(b.volume, c.volume);
        EXPECT_EQ(b.duration, c.period);
    }
}

// The text has four decimals and a single bar, so left to itself the parser would find 4 digits
// and 11034 points. The arguments 5 and 3600 must win, which scales the open to 110340.
TEST(PaperCsv, GivenDigitsAndPeriodWinOverTheFile) {
    CsvBars r = ParseCsvBars("2024.01.02,00:00,1.1034,1.1045,1.1020,1.1040,5\n", 5, 3600);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.digits, 5);
    EXPECT_EQ(r.period, 3600);
    EXPECT_EQ(r.bars[0].open, 110340);
    // One bar and no period given: a minute.
    EXPECT_EQ(ParseCsvBars("2024.01.02,00:00,1.1034,1.1045,1.1020,1.1040,5\n").period, 60);
}

TEST(PaperCsv, BadLinesAreReportedWithTheirNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"2024.01.02,00:00,1.1,1.2,1.0,1.1,1\n2024.01.02,00:01,1.1,x,1.0,1.1,1\n", "line 2: price \"x\""},
        {"2024.01.02,00:00,1.1,1.2,1.0,1.1,1\nsomething else\n", "line 2: no date and time"},
        {"2024.01.02,00:00,1.1,1.0,1.0,1.1,1\n", "line 1: high below open or close"},
        {"2024.01.02,00:00,1.1,1.2,1.15,1.1,1\n", "line 1: low above open or close"},
        {"2024.01.02,00:01,1.1,1.2,1.0,1.1,1\n\n2024.01.02,00:01,1.1,1.2,1.0,1.1,1\n", "line 3: 2024.01.02 00:01:00 is not later"},
        {"2024.01.02,00:00,1.1,1.2,-1.0,1.1,1\n", "line 1: price \"-1.0\" is not a positive number"},
        {"2024.01.02,00:00,1.1,1.2,1.0,1.1,lots\n", "line 1: volume \"lots\""},
        {"2024.02.30,00:00,1.1,1.2,1.0,1.1,1\n", "line 1: no date and time"},
        {"Date,Time,Open,High,Low,Close\n", "no bars"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        CsvBars r = ParseCsvBars(text);
        EXPECT_NE(r.error.find(error), std::string::npos) << r.error;
        EXPECT_TRUE(r.bars.empty());
    }
}

TEST(PaperCsv, AMissingFileIsAnError) {
    CsvBars r = LoadCsvBars("/nonexistent/eurusd.csv");
    EXPECT_NE(r.error.find("cannot read /nonexistent/eurusd.csv"), std::string::npos);
}

// ---- timeframes ---------------------------------------------------------

// Ten rising minute bars from 10:00: bar i opens at 1.10000 + 10 i points,
// reaches open - 30 and open + 50, closes at open + 10, volume 100 + i.
std::vector<Bar> TenMinutes() {
    std::vector<Bar> bars;
    for (int i = 0; i < 10; ++i) {
        Points o = 110000 + 10 * i;
        bars.push_back(B(T0() + 60 * i, o, o + 50, o - 30, o + 10, 100 + i));
    }
    return bars;
}

TEST(PaperBars, TimeframesAggregateMinuteBarsUpToTheFormingOne) {
    auto m = Eurusd(TenMinutes());
    // Seconds to milliseconds. Bars 8 and 9 still lie in the future at this moment and must not
    // show in any result.
    m->AdvanceTo((T0() + 7 * 60 + 30) * 1000);   // 10:07:30, bar 7 at its high
    std::vector<Bar> out;
    ASSERT_TRUE(m->Bars("EURUSD", 5, 10, out).Ok());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].time, T0());
    EXPECT_EQ(out[0].open, 110000);
    // Bar 4 has the highest high of the five, 110040 + 50, and bar 0 the lowest low, 110000 - 30.
    // The close is bar 4's, 110040 + 10.
    EXPECT_EQ(out[0].high, 110090);
    EXPECT_EQ(out[0].low, 109970);
    EXPECT_EQ(out[0].close, 110050);
    EXPECT_EQ(out[0].volume, 100 + 101 + 102 + 103 + 104);
    // 10:05 is still forming: bars 5 and 6, and half of bar 7.
    EXPECT_EQ(out[1].time, T0() + 300);
    EXPECT_EQ(out[1].open, 110050);
    // Bar 7 opens at 110070 and stands 50 higher now, which is both the high and the close so far.
    // The low is bar 5's, 110050 - 30.
    EXPECT_EQ(out[1].high, 110120);
    EXPECT_EQ(out[1].low, 110020);
    EXPECT_EQ(out[1].close, 110120);
    // Half of bar 7's volume of 107 is cut to 53 by integer division, so the sum is 264.
    EXPECT_EQ(out[1].volume, 105 + 106 + 107 / 2);

    // The newest N, oldest first; timeframe 0 is the data's own.
    ASSERT_TRUE(m->Bars("EURUSD", 0, 3, out).Ok());
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].time, T0() + 300);
    EXPECT_EQ(out[2].time, T0() + 420);
    EXPECT_EQ(out[2].low, 110040);    // bar 7 dipped before it rose
    EXPECT_EQ(out[2].close, m->Quote("EURUSD")->bid);

    ASSERT_TRUE(m->Bars("EURUSD", 60, 5, out).Ok());
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, T0());
    // Bar 9 would lift the hour's high to 110140, so 110120 shows that bars not yet reached stay
    // out.
    EXPECT_EQ(out[0].high, 110120);
}

TEST(PaperBars, BadRequestsAreRefused) {
    auto m = Eurusd(TenMinutes());
    std::vector<Bar> out;
    EXPECT_EQ(m->Bars("GBPUSD", 1, 10, out).code, ERR_UNKNOWN_SYMBOL);
    // 7 minutes is no supported timeframe. Timeframe 0 would be valid, but negative ones are
    // refused, and so is a count below 1.
    EXPECT_EQ(m->Bars("EURUSD", 7, 10, out).code, ERR_INVALID_PARAMETER);
    EXPECT_EQ(m->Bars("EURUSD", -1, 10, out).code, ERR_INVALID_PARAMETER);
    EXPECT_EQ(m->Bars("EURUSD", 1, 0, out).code, ERR_INVALID_PARAMETER);
    EXPECT_EQ(m->Bars("EURUSD", 1, -5, out).code, ERR_INVALID_PARAMETER);

    // Hour data cannot make minute bars.
    std::vector<Bar> hours = {B(T0(), 110000, 110100, 109900, 110050, 10, 3600)};
    auto h = Eurusd(hours);
    // M15 is a valid timeframe, so this refusal is about the data. It has a code of its own, which
    // lets a caller tell it from a bad parameter.
    Result r = h->Bars("EURUSD", 15, 10, out);
    EXPECT_EQ(r.code, ERR_NO_HISTORY);
    EXPECT_TRUE(h->Bars("EURUSD", 240, 10, out).Ok());
}

TEST(PaperBars, MixedResolutionsServeEachTimeframeAsFarBackAsItCan) {
    // Hour bars on Monday, minute bars from Tuesday 00:00.
    std::vector<Bar> bars;
    const int64_t monday = At(2024, 1, 1);
    for (int h = 0; h < 24; ++h) bars.push_back(B(monday + 3600 * h, 110000, 110100, 109900, 110000, 600, 3600));
    for (int i = 0; i < 120; ++i) bars.push_back(B(monday + 86400 + 60 * i, 110000, 110010, 109990, 110000, 10));
    auto m = Eurusd(bars);
    m->AdvanceTo((monday + 86400 + 120 * 60) * 1000);
    std::vector<Bar> out;
    // 120 minutes make 8 bars of 15. Monday's hour bars cannot be split, so the result starts on
    // Tuesday instead of failing.
    ASSERT_TRUE(m->Bars("EURUSD", 15, 100, out).Ok());
    EXPECT_EQ(out.size(), 8u);   // two hours of minute bars only
    EXPECT_EQ(out.front().time, monday + 86400);
    ASSERT_TRUE(m->Bars("EURUSD", 60, 100, out).Ok());
    EXPECT_EQ(out.size(), 24u + 2u);   // 24 stored hour bars and 2 built from minutes
    // Both resolutions feed one timeframe: Monday's bar sums 24 hour bars to 14400, Tuesday's sums
    // 120 minute bars to 1200.
    ASSERT_TRUE(m->Bars("EURUSD", 1440, 100, out).Ok());
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].volume, 24 * 600);
    EXPECT_EQ(out[1].volume, 120 * 10);
}

TEST(PaperBars, WeeksStartOnSundayAndMonthsOnTheFirst) {
    // Unix time begins on a Thursday, so plain division by the length of a week would not give
    // Sundays. 2023-12-31 is a Sunday and its own bucket; the second before it still belongs to
    // the week of the 24th.
    EXPECT_EQ(TimeframeBucket(At(2024, 1, 3, 12, 34), 10080), At(2023, 12, 31));
    EXPECT_EQ(TimeframeBucket(At(2023, 12, 31), 10080), At(2023, 12, 31));
    EXPECT_EQ(TimeframeBucket(At(2023, 12, 30, 23, 59, 59), 10080), At(2023, 12, 24));
    // 43200 minutes are 30 days, yet the value stands for a calendar month: 29 February goes back
    // to the 1st, not to a multiple of 30 days.
    EXPECT_EQ(TimeframeBucket(At(2024, 2, 29, 23, 0), 43200), At(2024, 2, 1));
    EXPECT_EQ(TimeframeBucket(At(2024, 3, 1), 43200), At(2024, 3, 1));
    EXPECT_EQ(TimeframeBucket(At(2024, 1, 2, 23, 59), 240), At(2024, 1, 2, 20, 0));
    EXPECT_EQ(TimeframeBucket(At(2024, 1, 2, 10, 29, 59), 30), At(2024, 1, 2, 10, 0));
}

// ---- generator ----------------------------------------------------------

std::vector<Bar> Generate(uint64_t seed, const std::string& symbol, int64_t until) {
    const SymbolInfo& info = *BuiltinSymbol(symbol);
    const int64_t start = At(2024, 1, 2, 8);
    BarSeries s(MakeGenerator(info, SymbolSeed(seed, symbol), start - 60 * 86400, start - 7 * 86400));
    s.Cover(until);
    return s.Bars();
}

TEST(PaperGenerator, TheSameSeedGivesTheSameBarsWhateverTheSteps) {
    const int64_t until = At(2024, 1, 3);
    std::vector<Bar> a = Generate(7, "EURUSD", until);
    // Covered in many small steps instead of one.
    const SymbolInfo& info = *BuiltinSymbol("EURUSD");
    const int64_t start = At(2024, 1, 2, 8);
    BarSeries s(MakeGenerator(info, SymbolSeed(7, "EURUSD"), start - 60 * 86400, start - 7 * 86400));
    // From the first step to `until` are 1456 hours, so steps of three end one hour short, and the
    // Cover after the loop closes that gap.
    for (int64_t t = start - 60 * 86400; t <= until; t += 3 * 3600) s.Cover(t);
    s.Cover(until);
    // The stepped series may reach further than the one made in a single call, so only the length
    // of `a` is compared.
    ASSERT_GE(s.Bars().size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(s.Bars()[i].time, a[i].time) << i;
        ASSERT_EQ(s.Bars()[i].close, a[i].close) << i;
    }
    std::vector<Bar> other = Generate(8, "EURUSD", until);
    std::vector<Bar> gbp = Generate(7, "GBPUSD", until);
    EXPECT_NE(other.back().close, a.back().close);
    // Two symbols start at different prices, so their levels would differ anyway. Comparing the
    // change over one bar shows that the walks differ.
    EXPECT_NE(gbp[100].close - gbp[99].close, a[100].close - a[99].close);
}

TEST(PaperGenerator, ProducesPlausibleBarsOnWeekdaysOnly) {
    const int64_t start = At(2024, 1, 2, 8);
    for (const std::string& name : BuiltinSymbolNames()) {
        SCOPED_TRACE(name);
        const SymbolInfo& info = *BuiltinSymbol(name);
        std::vector<Bar> bars = Generate(1, name, start + 3 * 86400);
        std::set<int64_t> days;
        int64_t minuteBars = 0, hourBars = 0;
        for (size_t i = 0; i < bars.size(); ++i) {
            const Bar& b = bars[i];
            ASSERT_NE(WeekDay(b.time), 0);
            ASSERT_NE(WeekDay(b.time), 6);
            ASSERT_GE(b.high, std::max(b.open, b.close));
            ASSERT_LE(b.low, std::min(b.open, b.close));
            ASSERT_GT(b.low, 0);
            ASSERT_GT(b.volume, 0);
            if (i > 0) {
                ASSERT_LE(bars[i - 1].time + bars[i - 1].duration, b.time);
                // Within a day the next bar opens where the last one closed.
                if (bars[i - 1].time / 86400 == b.time / 86400) {
                    ASSERT_EQ(b.open, bars[i - 1].close);
                }
            }
            if (b.duration == 60)
                ++minuteBars;
            else
                ++hourBars;
            days.insert(b.time / 86400);
        }
        EXPECT_GT(hourBars, 0);
        EXPECT_GT(minuteBars, 0);
        // Hour bars end where the minute bars begin: seven days back, at 00:00.
        for (const Bar& b : bars)
            if (b.duration == 60) {
                // Seven days before the start is 26 December 08:00, taken back to midnight so that
                // no day is part hours and part minutes.
                EXPECT_EQ(b.time, At(2023, 12, 26));
                break;
            }
        // Daily ranges of a major: on average between 0.2% and 1.5% of the price.
        BarSeries s{std::vector<Bar>(bars)};
        std::vector<Bar> d = AggregateBars(s, 1440, 1000, (start + 3 * 86400) * 1000);
        ASSERT_GT(d.size(), 40u);
        double sum = 0;
        // The last day is left out of the sum and of the divisor: its data stops at 08:00, and a
        // day cut short would pull the mean range down.
        for (size_t i = 0; i + 1 < d.size(); ++i) sum += static_cast<double>(d[i].high - d[i].low) / d[i].open;
        double mean = sum / static_cast<double>(d.size() - 1);
        EXPECT_GT(mean, 0.002);
        EXPECT_LT(mean, 0.015);
        // And it stays near where it started.
        EXPECT_GT(bars.back().close, info.startPrice * 8 / 10);
        EXPECT_LT(bars.back().close, info.startPrice * 12 / 10);
    }
}

TEST(PaperGenerator, GoldenBarsDoNotChangeBetweenBuilds) {
    // Reproducible demos depend on this walk: integer arithmetic only, so a
    // cross-built program gives these very numbers too.
    std::vector<Bar> bars = Generate(1, "EURUSD", At(2024, 1, 2, 8));
    uint64_t h = 1469598103934665603ull;
    for (const Bar& b : bars)
        for (int64_t v : {b.time, b.open, b.high, b.low, b.close, b.volume}) {
            // Xor, then multiply, a whole 64-bit value at a time, so the order of the values
            // matters too. Unsigned overflow wraps by definition, the same on every platform.
            h ^= static_cast<uint64_t>(v);
            h *= 1099511628211ull;
        }
    // Count and hash are checked apart: if only the hash fails, the number of bars is right and
    // their times, prices or volumes changed.
    EXPECT_EQ(bars.size(), 8570u);
    EXPECT_EQ(h, 13333992437242446190ull);
}

}  // namespace
}  // namespace talvin::paper::test
