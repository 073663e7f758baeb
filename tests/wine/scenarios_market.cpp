// Bars, quotes and the server time from the real advisor program, with the
// date-time values worked out apart from the library. Their text round trip
// goes through the user's formats, so run.sh runs these once more under
// Russian settings (NAME@ru); in every locale that shows four-digit years
// and seconds a whole second reads back exactly, so one expectation serves
// all of them.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "advisor_process.h"
#include "harness.h"

using namespace talvin::harness;
using advisor_run::AdvisorProcess;
using advisor_run::BlockView;
using advisor_run::ExpectedDateTime;

namespace {

constexpr uint8_t HOST_BYTE = 0xA5;   // what the host's arrays hold beforehand
constexpr double DATE_TIME_1970 = 25569.0;

// One bar as the data file gives it; the values as text, read back by the
// same strtod the advisor uses, so that nan and the rest need no literal.
struct BarRow {
    uint32_t unixTime;
    const char* what;
    double dateTime;   // 0: ExpectedDateTime(unixTime)
    const char* values[4];
    int32_t extra;
};

// Out of 1980..2100 a Unix time gives 1970-01-01 (src/market/unix_time.h);
// 0 is 1970-01-01 either way.
const BarRow BARS[] = {
    {0, "1970-01-01 00:00:00", DATE_TIME_1970, {"1.1", "1.2", "1.0", "1.15"}, 0},
    {315532799, "1979-12-31 23:59:59, before 1980", DATE_TIME_1970, {"1.10001", "-0", "1e-300", "5e-324"}, -1},
    {315532800, "1980-01-01 00:00:00, midnight", 0, {"1.7976931348623157e308", "-1.7976931348623157e308", "2.2250738585072014e-308", "0.1"}, 2147483647},
    {951825600, "2000-02-29 12:00:00, noon of a leap day", 0, {"nan", "inf", "-inf", "123456.78901234567"}, -2147483647 - 1},
    {1704189599, "2024-01-02 09:59:59", 0, {"1.2345678901234567", "1.23456789012345", "0.99999999999999989", "3"}, 100},
    {1709166600, "2024-02-29 00:30:00, half past midnight", 0, {"1.0859", "1.0861", "1.0855", "1.086"}, 4567},
    {1735689599, "2024-12-31 23:59:59", 0, {"1.0354", "1.0399", "1.0340", "1.0389"}, 1},
    {1751371200, "2025-07-01 12:00:00", 0, {"157.125", "157.5", "156.875", "157.25"}, 33},
    {4102444799, "2099-12-31 23:59:59", 0, {"1", "2", "0.5", "1.5"}, 7},
    {4102444800, "2100-01-01 00:00:00, the last one in range", 0, {"1", "2", "0.5", "1.5"}, 8},
    {4294967295u, "2106-02-07 06:28:15, past 2100", DATE_TIME_1970, {"1", "2", "0.5", "1.5"}, 9},
};
constexpr int BAR_COUNT = sizeof BARS / sizeof BARS[0];

double Value(const char* text) { return std::strtod(text, nullptr); }

std::string BarLine(const char* symbol, const BarRow& row) {
    std::string line = std::string("bar ") + symbol + " " + std::to_string(row.unixTime);
    for (const char* v : row.values) line += std::string(" ") + v;
    return line + " " + std::to_string(row.extra) + "\n";
}

bool HostBytesKept(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != HOST_BYTE) return false;
    return true;
}

// Checks host bar `bar` against table row `row` and against the record the
// advisor put at `block` (null: not looked at).
void CheckBar(const TalvinBar& bar, const BarRow& row, const uint8_t* block) {
    Context ctx(std::string("bar at ") + row.what);
    double expected = row.dateTime != 0 ? row.dateTime : ExpectedDateTime(row.unixTime);
    EXPECT_SAME_BITS(expected, bar.barTime);
    const double* values[4] = {&bar.barValue1, &bar.barValue2, &bar.barValue3, &bar.barValue4};
    for (int i = 0; i < 4; ++i) EXPECT_SAME_BITS(Value(row.values[i]), *values[i]);
    EXPECT_EQ(row.extra, bar.barExtra);
    EXPECT_TRUE(HostBytesKept(bar.hostSpare, sizeof bar.hostSpare));
    if (block) {
        // Bytes 8..43 exactly as the advisor wrote them.
        EXPECT_TRUE(std::memcmp(reinterpret_cast<const uint8_t*>(&bar) + 8, block + 8, 36) == 0);
    }
}

}  // namespace

TALVIN_SCENARIO(market_bars_times,
                "HistoryKot: date-times of every kind of second, values bit for bit, bytes 44..47 kept") {
    REQUIRE_TRUE(advisor_run::LocaleShowsYearsAndSeconds());
    // The independent reckoning itself, on two values everyone knows.
    REQUIRE_TRUE(ExpectedDateTime(0) == 25569.0);
    REQUIRE_TRUE(ExpectedDateTime(951825600) == 36585.5);

    advisor_run::WriteTerminalDat();
    std::string data = "servertime 1704189600\n";
    for (const BarRow& row : BARS) data += BarLine("EURUSD", row);
    AdvisorProcess advisor(data);

    static TalvinBar bars[BAR_COUNT + 4];
    std::memset(bars, HOST_BYTE, sizeof bars);
    double t0 = NowMs();
    int n = Dll().HistoryKot(" eur/usd", 60, BAR_COUNT, bars);
    double ms = NowMs() - t0;
    REQUIRE_EQ(BAR_COUNT, n);
    {
        BlockView block(TALVIN_BLOCK_BARS);
        REQUIRE_TRUE(block.Mapped());
        for (int i = 0; i < BAR_COUNT; ++i) CheckBar(bars[i], BARS[i], block.Bytes() + 48 * i);
    }
    EXPECT_TRUE(HostBytesKept(&bars[BAR_COUNT], 4 * sizeof(TalvinBar)));

    // Fewer than the series holds: the newest ones, oldest first.
    std::memset(bars, HOST_BYTE, sizeof bars);
    REQUIRE_EQ(3, Dll().HistoryKot("EUR/USD", 1440, 3, bars));
    for (int i = 0; i < 3; ++i) CheckBar(bars[i], BARS[BAR_COUNT - 3 + i], nullptr);
    EXPECT_TRUE(HostBytesKept(&bars[3], (BAR_COUNT + 1) * sizeof(TalvinBar)));

    EXPECT_TRUE(advisor.WaitForLog("answer 5 ", 2));
    std::vector<std::string> takes = advisor.LogLines("take 5 ");
    if (EXPECT_EQ(2u, takes.size())) {
        EXPECT_EQ("take 5 symbol=EURUSD timeframe=60 barsWanted=" + std::to_string(BAR_COUNT),
                  advisor_run::WithoutAt(takes[0]));
        EXPECT_EQ(std::string("take 5 symbol=EURUSD timeframe=1440 barsWanted=3"),
                  advisor_run::WithoutAt(takes[1]));
    }
    EXPECT_TRUE(!FileExists(JournalPath()));
    Log("%d bars in %.0f ms; 2099-12-31 23:59:59 is %s", n, ms,
        advisor_run::ShowBits(bars[0].barTime).c_str());
}

namespace {

struct WantedCase {
    int barsWanted;
    int result;   // what HistoryKot returns
    int first;    // index in the series of the first bar copied
};

// Ten hourly bars, oldest first.
constexpr uint32_t SERIES_START = 1704067200;   // 2024-01-01 00:00:00
constexpr int SERIES_LENGTH = 10;
constexpr int BARS_LIMIT = 6;

std::string SeriesData() {
    std::string data = "servertime 1704189600\nbars-limit " + std::to_string(BARS_LIMIT) + "\n";
    for (int k = 0; k < SERIES_LENGTH; ++k) {
        data += "bar EURUSD " + std::to_string(SERIES_START + 3600u * k) + " " +
                std::to_string(1.1 + k / 1000.0) + " 1.2 1.0 1.15 " + std::to_string(k + 1) + "\n";
    }
    return data;
}

}  // namespace

TALVIN_SCENARIO(market_bars_wanted,
                "HistoryKot with an advisor that sends at most 6 bars: more than half of barsWanted "
                "is taken; an unknown symbol gives its code") {
    REQUIRE_TRUE(advisor_run::LocaleShowsYearsAndSeconds());
    advisor_run::WriteTerminalDat();
    AdvisorProcess advisor(SeriesData());

    // The advisor serves the last min(barsWanted, 10) bars, at most 6; the
    // library takes an answer of more than barsWanted / 2 bars.
    const std::vector<WantedCase> cases = {
        {4, 4, 6},    // all it asked for
        {10, 6, 4},   // 6 > 5
        {11, 6, 4},   // 6 > 5 (11 / 2 rounds down)
        {0, 6, 4},    // everything there is, cut by the advisor
        {-5, 6, 4},
    };
    static TalvinBar bars[16];
    size_t requests = 0;
    for (const WantedCase& c : cases) {
        Context ctx("barsWanted " + std::to_string(c.barsWanted));
        std::memset(bars, HOST_BYTE, sizeof bars);
        int n = Dll().HistoryKot("EUR/USD", 60, c.barsWanted, bars);
        EXPECT_EQ(c.result, n);
        for (int i = 0; i < c.result && i < n; ++i) {
            Context bar("bar " + std::to_string(i));
            uint32_t t = SERIES_START + 3600u * (c.first + i);
            EXPECT_SAME_BITS(ExpectedDateTime(t), bars[i].barTime);
            EXPECT_EQ(c.first + i + 1, bars[i].barExtra);
            EXPECT_SAME_BITS(Value(std::to_string(1.1 + (c.first + i) / 1000.0).c_str()), bars[i].barValue1);
        }
        EXPECT_TRUE(HostBytesKept(&bars[c.result], (16 - c.result) * sizeof(TalvinBar)));
        ++requests;   // one request each
        EXPECT_TRUE(advisor.WaitForLog("answer 5 ", requests));
        std::vector<std::string> takes = advisor.LogLines("take 5 ");
        if (EXPECT_EQ(requests, takes.size())) {
            EXPECT_EQ("take 5 symbol=EURUSD timeframe=60 barsWanted=" + std::to_string(c.barsWanted),
                      advisor_run::WithoutAt(takes.back()));
        }
    }
    EXPECT_TRUE(!FileExists(JournalPath()));

    // A symbol the advisor does not know: its code is the result, its text
    // is journalled.
    TimeSpan span;
    span.from = LocalNow();
    EXPECT_EQ(4106, Dll().HistoryKot("xau/usd", 60, 5, bars));
    span.to = LocalNow();
    std::vector<std::string> journal = JournalLines();
    if (EXPECT_EQ(1u, journal.size()))
        EXPECT_JOURNAL_LINE(journal[0], "unknown symbol XAUUSD", 4106, span);
}

TALVIN_SCENARIO(market_bars_too_few,
                "HistoryKot: an answer of half of barsWanted or less is asked for ten times, then 0") {
    advisor_run::WriteTerminalDat();
    AdvisorProcess advisor(SeriesData());
    static TalvinBar bars[16];
    std::memset(bars, HOST_BYTE, sizeof bars);
    double t0 = NowMs();
    // 6 is not more than 12 / 2.
    EXPECT_EQ(0, Dll().HistoryKot("EUR/USD", 60, 12, bars));
    double ms = NowMs() - t0;
    EXPECT_TRUE(advisor.WaitForLog("answer 5 ", 10));
    std::vector<std::string> takes = advisor.LogLines("take 5 ");
    EXPECT_EQ(static_cast<size_t>(TALVIN_BAR_ATTEMPTS), takes.size());
    for (const std::string& t : takes)
        EXPECT_EQ(std::string("take 5 symbol=EURUSD timeframe=60 barsWanted=12"), advisor_run::WithoutAt(t));
    // Every answer was a success, so there is nothing to journal.
    EXPECT_TRUE(!FileExists(JournalPath()));
    // Whatever went into the array, nothing past the 12 bars asked for.
    EXPECT_TRUE(HostBytesKept(&bars[12], 4 * sizeof(TalvinBar)));
    Log("10 requests in %.0f ms; bar 0 after them: extra %d", ms, bars[0].barExtra);
}

namespace {

struct QuoteCase {
    const char* hostSymbol;
    int result;
    const char* bid;       // expected values as text (strtod); null for none
    const char* ask;
    uint32_t unixTime;
    double dateTime;       // 0: ExpectedDateTime(unixTime)
};

}  // namespace

TALVIN_SCENARIO(market_quotes_and_server_time,
                "TikKot values and time bit for bit, symbol forms, absent quotes; LastTime") {
    REQUIRE_TRUE(advisor_run::LocaleShowsYearsAndSeconds());
    advisor_run::WriteTerminalDat();
    const uint32_t serverTime = 1709166659;   // 2024-02-29 00:30:59
    AdvisorProcess advisor(
        "servertime " + std::to_string(serverTime) + "\n"
        "quote EURUSD 1.10001 1.10023 1704189599\n"
        "quote \" gbpusd \" 1.27 1.2702 1709166600\n"
        "quote XAUUSD 2050.5 0 1704189600\n"   // no ask: no quote
        "quote ABCDEFGHIJKLMNOPQRS 5e-324 1.7976931348623157e308 4102444800\n"
        "quote USDJPY 141.5 141.52 315532799\n"
        "quote EURUSD 9 9 1704189600\n");      // a second record: the first one counts

    const std::vector<QuoteCase> cases = {
        {"EUR/USD", 0, "1.10001", "1.10023", 1704189599, 0},
        {"  Gbp/Usd ", 0, "1.27", "1.2702", 1709166600, 0},
        {"abcdefghijklmnopqrs", 0, "5e-324", "1.7976931348623157e308", 4102444800u, 0},
        {"USD/JPY", 0, "141.5", "141.52", 315532799, DATE_TIME_1970},
        {"XAU/USD", -1, nullptr, nullptr, 0, 0},
        {"USD/CHF", -1, nullptr, nullptr, 0, 0},
    };
    // "Котировку получить не удалось" (the quote could not be had).
    const std::string noQuote =
        "\xCA\xEE\xF2\xE8\xF0\xEE\xE2\xEA\xF3 \xEF\xEE\xEB\xF3\xF7\xE8\xF2\xFC \xED\xE5 "
        "\xF3\xE4\xE0\xEB\xEE\xF1\xFC";

    size_t lines = 0;
    for (const QuoteCase& c : cases) {
        Context ctx(std::string("TikKot ") + Show(c.hostSymbol));
        double bid = -7, ask = -7, when = -7;
        TimeSpan span;
        span.from = LocalNow();
        int result = Dll().TikKot(c.hostSymbol, &bid, &ask, &when);
        span.to = LocalNow();
        EXPECT_EQ(c.result, result);
        std::vector<std::string> journal = JournalLines();
        if (c.result == 0) {
            EXPECT_SAME_BITS(Value(c.bid), bid);
            EXPECT_SAME_BITS(Value(c.ask), ask);
            EXPECT_SAME_BITS(c.dateTime != 0 ? c.dateTime : ExpectedDateTime(c.unixTime), when);
            EXPECT_EQ(lines, journal.size());
        } else if (EXPECT_EQ(lines + 1, journal.size())) {
            EXPECT_JOURNAL_LINE(journal.back(), noQuote, -6, span);
        }
        lines = journal.size();
    }

    EXPECT_SAME_BITS(ExpectedDateTime(serverTime), Dll().LastTime());
    EXPECT_SAME_BITS(45351.021516203706, ExpectedDateTime(serverTime));
}
