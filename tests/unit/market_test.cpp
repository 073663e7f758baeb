// Symbol and time conversions, quotes, server time and bar history.
#include <cmath>
#include <limits>

#include "common/messages.h"
#include "library_fixture.h"
#include "channel/symbol.h"
#include "common/unix_time.h"

namespace talvin::test {
namespace {

// Checks how the library turns symbols and Unix seconds into its own forms and how it reads
// quotes, server time and bars. The quote and time tests write records straight into simulated
// memory blocks, call the library and compare results, outputs, journal and counted sleeps. The
// bar tests need a partner: BarAdvisor takes the command out of the control block and fills the
// bar block while the library waits. Terminal state has to exist before a request, and time is the
// simulator's, so long waits cost no real time.
class MarketTest : public LibraryTest {};

// The length check holds only for texts that fit in 64 bytes, because ToBlockSymbol returns the
// full length even when it cuts the text.
std::string Block(const char* host) {
    char out[64];
    size_t n = ToBlockSymbol(host, out, sizeof out);
    EXPECT_EQ(n, std::strlen(out));
    return out;
}

TEST_F(MarketTest, BlockSymbolForms) {
    // The slash cases all fit one rule: characters 0 to 2 are joined to characters 4 to 6, and the
    // one at index 3 is dropped whatever it is. So "EUR/USDm" loses its slash and its tail, while
    // "AB/CDEF" loses the C and keeps the slash. Blanks and control characters go from both ends
    // first, but an inner blank stays.
    const std::pair<const char*, const char*> cases[] = {
        {" eur/usd ", "EURUSD"},
        {"EURUSD", "EURUSD"},
        {"eurusd", "EURUSD"},
        {"gbp/jpy", "GBPJPY"},
        {"EUR/USDm", "EURUSD"},
        {"AB/CDEF", "AB/DEF"},
        {"E/U", "E/U"},
        {"", ""},
        {"   ", ""},
        {"\t\x01gold\x1f ", "GOLD"},
        {"GOLD", "GOLD"},
        {"a b", "A B"},
        {"\xE5\xE2\xF0/usd", "\xE5\xE2\xF0USD"},      // 1251 letters stay as they are
        {"\xE5\xE2\xF0\xEE/usd", "\xE5\xE2\xF0/US"},  // four letters: the slash is kept
        {"#us30", "#US30"},
    };
    for (const auto& [host, block] : cases) EXPECT_EQ(Block(host), block) << "host '" << host << "'";
    EXPECT_EQ(Block(nullptr), "");
}

TEST_F(MarketTest, BlockSymbolNeverWritesPastItsArea) {
    char out[8];
    std::memset(out, '#', sizeof out);
    // Room for 5 bytes gives four characters and the NUL, yet the result is the uncut length 12,
    // so a caller can detect the cut.
    EXPECT_EQ(ToBlockSymbol("abcdefghijkl", out, 5), 12u);
    EXPECT_STREQ(out, "ABCD");
    EXPECT_EQ(out[5], '#');
    // With no room at all not even a NUL is written; the 'A' checked next is left over from the
    // call before.
    EXPECT_EQ(ToBlockSymbol("abc", out, 0), 3u);
    EXPECT_EQ(out[0], 'A');
}

double Encode(int y, int mo, int d, int h, int mi, int s) {
    DateTimeFields f;
    f.year = y; f.month = mo; f.day = d; f.hour = h; f.minute = mi; f.second = s;
    return EncodeDateTime(f);
}

TEST_F(MarketTest, UnixTimeConversionTable) {
    // Whole days are added to 25569, the day number of 1 January 1970: 315532800 / 86400 = 3652
    // gives 29221, and 1088683200 / 86400 = 12600.5 gives 38169.5, noon. Seconds below 315532800
    // or above 4102444800 fall back to 25569. The pair around 2147483647 shows that the value is
    // taken as unsigned.
    const std::pair<uint32_t, double> cases[] = {
        {0u, 25569.0},
        {315532799u, 25569.0},
        {315532800u, 29221.0},
        {4102444800u, 73051.0},
        {4102444801u, 25569.0},
        {4294967295u, 25569.0},
        {2147483647u, Encode(2038, 1, 19, 3, 14, 7)},
        {2147483648u, Encode(2038, 1, 19, 3, 14, 8)},
        {1088683200u, 38169.5},
        {1704067199u, Encode(2023, 12, 31, 23, 59, 59)},
    };
    for (const DateTimeLocale& locale : {sim::EnglishLocale(), sim::RussianLocale()}) {
        sim::SetLocale(locale);
        for (const auto& [unix, expected] : cases) EXPECT_EQ(UnixToDateTime(unix), expected) << unix;
    }
}

TEST_F(MarketTest, FieldsOfTheInstantAreThoseOfTheWholeSecond) {
    // The instant is 25569 + t * (1/86400 in extended precision), stored as a
    // double; brought to the nearest millisecond it must give the second.
    const long double reciprocal = 1.0L / 86400.0L;
    uint32_t t = UNIX_TIME_FIRST;
    // The step varies from 12899 to 13875 seconds, so the samples fall on changing times of day.
    // Past the last valid second the walk starts again, shifted by i, so that it does not repeat
    // the same instants.
    for (int i = 0; i < 300000; ++i) {
        double instant = static_cast<double>(25569.0L + static_cast<long double>(t) * reciprocal);
        DateTimeFields a = DecodeDateTime(instant), b = UnixTimeFields(t);
        // The expected millisecond is a literal 0: an instant that decodes to 999 ms of the second
        // before fails here instead of passing as nearly right.
        ASSERT_EQ(std::make_tuple(a.year, a.month, a.day, a.hour, a.minute, a.second, a.millisecond),
                  std::make_tuple(b.year, b.month, b.day, b.hour, b.minute, b.second, 0))
            << "unix " << t;
        t += 12899u + static_cast<uint32_t>(i % 977);
        if (t > UNIX_TIME_LAST) t = UNIX_TIME_FIRST + static_cast<uint32_t>(i);
    }
}

// The base locale is taken by value, so the caller's copy keeps its pictures; snprintf cuts a
// picture that is too long for its field and still ends it with NUL.
DateTimeLocale WithPictures(DateTimeLocale base, const char* date, const char* time) {
    std::snprintf(base.shortDate, sizeof base.shortDate, "%s", date);
    std::snprintf(base.longTime, sizeof base.longTime, "%s", time);
    return base;
}

TEST_F(MarketTest, ConverterAgreesWithTheTextRoundTrip) {
    const DateTimeLocale locales[] = {
        sim::RussianLocale(),
        sim::EnglishLocale(),
        WithPictures(sim::RussianLocale(), "d.M.yyyy", "H:mm:ss"),
        WithPictures(sim::RussianLocale(), "dd.MM.yyyy", "H:mm"),
        WithPictures(sim::RussianLocale(), "dd.MM.yy", "HH:mm:ss"),
        WithPictures(sim::EnglishLocale(), "M/d/yy", "h:mm tt"),
        WithPictures(sim::EnglishLocale(), "dd MMM yyyy", "hh:mm:ss tt"),
    };
    for (const DateTimeLocale& locale : locales) {
        SCOPED_TRACE(std::string(locale.shortDate) + " " + locale.longTime);
        sim::SetLocale(locale);
        // Both converters are created inside the loop after SetLocale, so nothing they hold
        // carries over from the previous locale. The same object then serves all 50000 values,
        // which also tests whatever it keeps between calls.
        UnixTimeConverter convert;
        const UnixTimeConverter single(false);
        uint32_t t = 0;
        for (int i = 0; i < 50000; ++i) {
            ASSERT_EQ(convert(t), convert.ThroughText(t)) << "unix " << t;
            if (i % 50 == 0) {
                // The second converter is compared on every fiftieth value only, 1000 per locale.
                ASSERT_EQ(single(t), convert(t)) << "unix " << t;
            }
            // Unsigned arithmetic wraps at 2^32 by definition. With this odd increment and a
            // multiplier one above a multiple of 4, the sequence runs through all 32-bit values
            // before repeating, so valid and out-of-range seconds both turn up.
            t = t * 1664525u + 1013904223u;
        }
        // The scattered values would hardly land on the exact limits, so those are tried by name.
        for (uint32_t edge : {UNIX_TIME_FIRST, UNIX_TIME_LAST, UNIX_TIME_LAST + 1, 2147483648u})
            ASSERT_EQ(convert(edge), convert.ThroughText(edge)) << edge;
    }
    // Seconds dropped without them in the picture; a two-digit year by the rule.
    sim::SetLocale(WithPictures(sim::RussianLocale(), "dd.MM.yy", "H:mm"));
    // The input is 12:00:15 on 1 July 2004. The picture has no seconds, so the 15 is lost and the
    // result is exactly noon, 38169.5; the year written as 04 must come back as 2004.
    EXPECT_EQ(UnixToDateTime(1088683215u), 38169.5);
}

// ---- quotes -------------------------------------------------------------------

TalvinBlockQuote* Quotes(size_t size = TALVIN_QUOTE_BLOCK_MIN_SIZE) {
    // The pointer leads straight into the simulated block, so a test that removes the block has to
    // fetch a new one before writing again.
    return reinterpret_cast<TalvinBlockQuote*>(sim::CreateBlock(TALVIN_BLOCK_QUOTES, size));
}
void SetQuote(TalvinBlockQuote& q, const char* symbol, double bid, double ask, uint32_t time) {
    std::memset(q.quoteSymbol, 0, sizeof q.quoteSymbol);
    // The field is cleared first and then filled with at most its own size, so a shorter text ends
    // in NULs and one that fills the field has no terminator.
    std::memcpy(q.quoteSymbol, symbol, strnlen(symbol, sizeof q.quoteSymbol));
    q.quoteValue1 = bid;
    q.quoteValue2 = ask;
    q.quoteUnixTime = time;
}

TEST_F(MarketTest, QuoteLookUp) {
    TerminalWindow();
    TalvinBlockQuote* q = Quotes();
    // A slash in the record itself is not removed, so this one matches no host symbol, not even
    // "EUR/USD", and its 9s must not appear. Record 1 matches after trimming and upper-casing, and
    // it wins over record 2 because the first match counts.
    SetQuote(q[0], "EUR/USD", 9, 9, 1088683200u);
    SetQuote(q[1], " eurusd  ", 1.1, 1.2, 1088683200u);
    SetQuote(q[2], "EURUSD", 2.1, 2.2, 1088683200u);
    SetQuote(q[3], "GBPUSD", 0.0, 1.3, 315532800u);
    SetQuote(q[99], "USDJPY", 150.1, 150.2, 0u);
    struct Case { const char* host; int result; double v1, v2, time; };
    const Case cases[] = {
        {"EUR/USD", 0, 1.1, 1.2, 38169.5},
        {"eurusd", 0, 1.1, 1.2, 38169.5},
        {" EURUSD ", 0, 1.1, 1.2, 38169.5},
        {"gbp/usd", 0, 0.0, 1.3, 29221.0},      // value 1 plays no part
        {"usdjpy", 0, 150.1, 150.2, 25569.0},   // the hundredth record; time 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The -1 values can't come from a matching record here, so they show whether each output
        // was really written.
        double v1 = -1, v2 = -1, t = -1;
        EXPECT_EQ(TikKot(c.host, &v1, &v2, &t), c.result);
        EXPECT_EQ(v1, c.v1);
        EXPECT_EQ(v2, c.v2);
        EXPECT_EQ(t, c.time);
    }
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(MarketTest, QuoteMissingOrNotPresent) {
    TerminalWindow();
    TalvinBlockQuote* q = Quotes();
    // Value 2 decides whether a quote is present, and zero, NaN and a negative number all count as
    // absent. NaN matters because it fails every ordered comparison, so a test for "not above
    // zero" and one for "zero or below" would differ.
    SetQuote(q[0], "EURUSD", 1.1, 0.0, 1088683200u);
    SetQuote(q[1], "GBPUSD", 1.1, std::numeric_limits<double>::quiet_NaN(), 1088683200u);
    SetQuote(q[2], "USDCHF", 1.1, -2.0, 1088683200u);
    const std::string noQuote = Entry(MSG_NO_QUOTE, -6);

    for (const char* symbol : {"EURUSD", "GBPUSD", "USDCHF"}) {
        SCOPED_TRACE(symbol);
        uint64_t sleeps = sim::SleepCalls(10);
        double v1 = -1, v2 = -1, t = -1;
        EXPECT_EQ(TikKot(symbol, &v1, &v2, &t), -1);
        // SleepCalls is a running count, so the difference belongs to this call alone: a record
        // without a usable value is looked at again through all 100 waits of 10 ms.
        EXPECT_EQ(sim::SleepCalls(10) - sleeps, 100u) << "all passes run";
        EXPECT_EQ(v1, 1.1) << "the record's values stay in the outputs";
        EXPECT_EQ(t, 38169.5);
        EXPECT_EQ(JournalEntries().back(), noQuote);
    }
    double v1 = -1, v2 = -1, t = -1;
    EXPECT_EQ(TikKot("AUDUSD", &v1, &v2, &t), -1);
    EXPECT_EQ(v1, 0.0);
    EXPECT_EQ(v2, 0.0);
    EXPECT_EQ(t, -1) << "the time output is not cleared";

    // Without a quote block: the same answer after the passes.
    sim::RemoveBlock(TALVIN_BLOCK_QUOTES);
    EXPECT_EQ(TikKot("EURUSD", &v1, &v2, &t), -1);
    // One entry for each failed call: three unusable records, the unknown symbol and the missing
    // block. The host gets -1 while the journal shows -6.
    EXPECT_EQ(JournalEntries().size(), 5u);
}

TEST_F(MarketTest, QuoteEdgeRecords) {
    TerminalWindow();
    TalvinBlockQuote* q = Quotes();
    // A text that fills its 20 bytes without NUL ends there.
    std::memset(q[0].quoteSymbol, 'A', sizeof q[0].quoteSymbol);
    q[0].quoteValue2 = 5;
    SetQuote(q[1], "  ", 7, 8, 0);
    SetQuote(q[2], "", 9, 10, 0);
    double v1, v2, t;
    EXPECT_EQ(TikKot(std::string(20, 'a').c_str(), &v1, &v2, &t), 0);
    EXPECT_EQ(v2, 5);
    EXPECT_EQ(TikKot(std::string(21, 'a').c_str(), &v1, &v2, &t), -1);
    EXPECT_EQ(TikKot("   ", &v1, &v2, &t), 0) << "the empty key matches the first blank record";
    EXPECT_EQ(v2, 8);

    // A block smaller than 100 records: only the whole records it holds.
    sim::RemoveBlock(TALVIN_BLOCK_QUOTES);
    // 116 bytes hold two whole records and 20 bytes over, so the record at index 1 is the last one
    // that may be read.
    q = Quotes(48 * 2 + 20);
    SetQuote(q[1], "EURUSD", 1, 2, 0);
    EXPECT_EQ(TikKot("EURUSD", &v1, &v2, &t), 0);
    EXPECT_EQ(v2, 2);
}

TEST_F(MarketTest, ServerTime) {
    TerminalWindow();
    TalvinControlBlock* cb = ControlBlock();
    cb->serverTime = 1088683200u;
    EXPECT_EQ(LastTime(), 38169.5);
    cb->serverTime = 0;
    EXPECT_EQ(LastTime(), 25569.0);
    sim::RemoveBlock(TALVIN_BLOCK_CONTROL);
    uint64_t sleeps = sim::SleepCalls(10);
    EXPECT_EQ(LastTime(), 25569.0);
    // A missing control block costs the full 100 waits but leaves no journal entry, and the result
    // equals that of a server time of 0.
    EXPECT_EQ(sim::SleepCalls(10) - sleeps, 100u);
    EXPECT_TRUE(JournalEntries().empty());
}

// ---- bar history ------------------------------------------------------------------

// Answers command 5 with `bars` records (or an error) as the advisor would.
struct BarAdvisor {
    int32_t barsToGive = 0;
    int32_t errorCode = 0;
    int32_t done = 1;
    std::vector<std::string> symbols;
    std::vector<int32_t> wanted;
    // Declared last, so it is destroyed first and detaches the peer while the vectors its callback
    // writes to still exist. The callback holds the address of this object, which therefore must
    // not be moved.
    std::unique_ptr<ScriptedAdvisor> advisor;
    explicit BarAdvisor(size_t blockBytes = 48 * 1000) {
        sim::CreateBlock(TALVIN_BLOCK_BARS, blockBytes);
        advisor = std::make_unique<ScriptedAdvisor>([this](TalvinControlBlock* cb, int32_t code) {
            EXPECT_EQ(code, TALVIN_CMD_BARS);
            symbols.push_back(cb->symbol);
            wanted.push_back(cb->barsWanted);
            auto* block = reinterpret_cast<TalvinBlockBar*>(sim::BlockBytes(TALVIN_BLOCK_BARS));
            size_t fits = sim::BlockSize(TALVIN_BLOCK_BARS) / 48;
            // Writing stops at the whole records in the block, but barCount still reports
            // barsToGive, which lets a test claim more bars than there are.
            for (int32_t k = 0; k < barsToGive && static_cast<size_t>(k) < fits; ++k) {
                block[k].barUnixTime = 1088683200u + 60u * static_cast<uint32_t>(k);
                block[k].barValue1 = 1.0 + k;
                block[k].barValue2 = 2.0 + k;
                block[k].barValue3 = 3.0 + k;
                block[k].barValue4 = 4.0 + k;
                block[k].barExtra = 100 + k;
                // A pattern unlike the 0xA5 of the layout test, so copying these spare bytes to
                // the host would be noticed.
                std::memset(block[k].unused44, 0xEE, 4);
            }
            cb->barCount = barsToGive;
            cb->errorCode = errorCode;
            std::snprintf(cb->errorText, sizeof cb->errorText, "  no history  ");
            return done;
        });
    }
};

TEST_F(MarketTest, HistoryKotAcceptance) {
    struct Case {
        const char* name;
        int barsWanted;
        int given;        // bars per answer
        int errorCode;
        int expected;
        size_t requests;
    };
    // An answer is accepted when its number is more than half of what was wanted: 51 of 101
    // passes, 50 does not and is asked for ten times, and 0 is more than half of -3. An advisor
    // error replaces the count and is judged the same way, so 4106 is returned for 100 bars but is
    // too small for 10000.
    const Case cases[] = {
        {"0 wanted, one bar", 0, 1, 0, 1, 1},
        {"1 wanted, one bar", 1, 1, 0, 1, 1},
        {"101 wanted, 51 given", 101, 51, 0, 51, 1},
        {"101 wanted, 50 given: ten tries", 101, 50, 0, 0, 10},
        {"-3 wanted, none given", -3, 0, 0, 0, 1},
        {"advisor error beats half", 100, 0, 4106, 4106, 1},
        {"advisor error below half", 10000, 0, 4106, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        Terminal();
        BarAdvisor advisor(48 * 20000);
        advisor.barsToGive = c.given;
        advisor.errorCode = c.errorCode;
        // Room for one bar even when 0 are wanted, because that case still expects the first bar
        // to be filled.
        std::vector<TalvinBar> bars(std::max(1, c.barsWanted));
        EXPECT_EQ(HistoryKot("eur/usd", 60, c.barsWanted, bars.data()), c.expected);
        EXPECT_EQ(advisor.symbols.size(), c.requests);
        if (c.given > 0) {
            EXPECT_EQ(bars[0].barValue1, 1.0) << "each attempt's bars are copied";
        }
    }
}

TEST_F(MarketTest, BarRecordLayout) {
    TalvinControlBlock* cb = Terminal();
    BarAdvisor advisor;
    advisor.barsToGive = 3;
    TalvinBar bars[4];
    std::memset(bars, 0xA5, sizeof bars);
    EXPECT_EQ(HistoryKot(" eur/usd ", 1440, 3, bars), 3);
    EXPECT_STREQ(cb->symbol, "EURUSD");
    EXPECT_EQ(cb->timeframe, 1440);
    EXPECT_EQ(cb->barsWanted, 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(bars[k].barTime, Encode(2004, 7, 1, 12, k, 0));
        EXPECT_EQ(bars[k].barValue1, 1.0 + k);
        EXPECT_EQ(bars[k].barValue4, 4.0 + k);
        EXPECT_EQ(bars[k].barExtra, 100 + k);
        for (uint8_t b : bars[k].hostSpare) EXPECT_EQ(b, 0xA5) << "bytes 44..47 untouched";
    }
    // The fourth bar was not asked for, so each of its bytes must keep the fill pattern.
    const uint8_t* fourth = reinterpret_cast<const uint8_t*>(&bars[3]);
    for (size_t i = 0; i < sizeof(TalvinBar); ++i) ASSERT_EQ(fourth[i], 0xA5);
}

TEST_F(MarketTest, BarCountsBeyondTheArrayOrTheBlock) {
    TalvinControlBlock* cb = Terminal();
    {
        // More bars than asked for: only barsWanted reach the host's array.
        BarAdvisor advisor;
        advisor.barsToGive = 50;
        std::vector<TalvinBar> bars(10);
        EXPECT_EQ(HistoryKot("EURUSD", 60, 10, bars.data()), 10);
    }
    {
        // A count larger than the block holds: only the whole records in it.
        sim::RemoveBlock(TALVIN_BLOCK_BARS);
        // 270 bytes hold five whole records. The advisor claims 8, the library returns 5, and 5 is
        // still more than half of 8, so one request is enough.
        BarAdvisor advisor(48 * 5 + 30);
        advisor.barsToGive = 8;   // it writes 5, says 8
        std::vector<TalvinBar> bars(8);
        EXPECT_EQ(HistoryKot("EURUSD", 60, 8, bars.data()), 5);
    }
    {
        // A host symbol of 16 or more characters is cut to its first 15.
        BarAdvisor advisor;
        advisor.barsToGive = 1;
        TalvinBar bar;
        EXPECT_EQ(HistoryKot("abcdefghijklmnopqrstuvwxyz", 60, 1, &bar), 1);
        EXPECT_STREQ(cb->symbol, "ABCDEFGHIJKLMNO");
    }
}

TEST_F(MarketTest, BarRequestWaitsThirtySecondsForDoneOne) {
    Terminal();
    BarAdvisor advisor;
    advisor.barsToGive = 5;
    advisor.done = 2;   // finished, but the bar request accepts only 1
    std::vector<TalvinBar> bars(5);
    uint64_t start = sim::NowMs();
    EXPECT_EQ(HistoryKot("EURUSD", 60, 5, bars.data()), 0);
    EXPECT_EQ(advisor.symbols.size(), 10u);
    // Five bars are there each time, but done is 2, so every one of the ten tries waits out its 30
    // simulated seconds.
    EXPECT_GE(sim::NowMs() - start, 10u * 30000u);

    // No control block: the error report's 101 beats half of 5 at once.
    sim::RemoveBlock(TALVIN_BLOCK_CONTROL);
    start = sim::NowMs();
    EXPECT_EQ(HistoryKot("EURUSD", 60, 5, bars.data()), 101);
    EXPECT_LT(sim::NowMs() - start, 3000u);
}

TEST_F(MarketTest, NullBarArrayIsRefused) {
    Terminal();
    EXPECT_EQ(HistoryKot("EURUSD", 60, 5, nullptr), 0);
    // Comparing the whole list also proves that the refusal is journalled exactly once.
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NULL_POINTER, -9)});
    double v = 0;
    EXPECT_EQ(TikKot("EURUSD", &v, nullptr, &v), -1);
}

}  // namespace
}  // namespace talvin::test
