// Bad input from the host: null record and output pointers, empty and
// over-long symbols, order types outside 0..5, barsWanted of 0, negative
// and very large, extreme tickets and prices. Each gets its documented
// result; nothing is written into the host's memory outside the records it
// may hold (guard bytes), nothing is posted for a refused call, and every
// refusal the host cannot see otherwise is journalled.
#include <climits>
#include <cmath>
#include <limits>

#include "common/messages.h"
#include "guarded_host.h"
#include "library_fixture.h"

namespace talvin::test {
namespace {

// Calls the exports with a simulated terminal that answers at once, and checks both sides of each
// call: what reached the control block and what reached the host's memory. SetUpTerminal builds
// the blocks and a scripted advisor, which records each command it takes and answers with bars,
// success or, for an empty symbol, this error code. Host arrays are GuardedRecords, so a write
// outside them or into a refused output shows. Tests that loop over cases reset the simulation
// first, then the library, then the folder, and only then call SetUpTerminal, since it builds on
// that state.
constexpr int32_t UNKNOWN_SYMBOL = 4106;

// The advisor's callback captures this and reads barsToGive_, so the advisor must not outlive the
// fixture's other members. It is declared last and is therefore destroyed first.
class HostInputTest : public LibraryTest {
protected:
    // A terminal that knows every symbol but the empty one and answers at
    // once: `barsToGive` bars, written into a bar block of `blockBars`.
    void SetUpTerminal(int32_t barsToGive = 5, size_t blockBars = 64) {
        cb_ = Terminal();
        // The block's size, not the advisor's count, limits how many bars can really be there.
        // Tests make it small to have more bars reported than stored.
        sim::CreateBlock(TALVIN_BLOCK_BARS, blockBars * sizeof(TalvinBlockBar));
        sim::CreateBlock(TALVIN_BLOCK_HISTORY, 4 * sizeof(TalvinBlockPosition));
        sim::CreateBlock(TALVIN_BLOCK_OPEN, 4 * sizeof(TalvinBlockPosition));
        auto* account = reinterpret_cast<TalvinAccount*>(sim::CreateBlock(TALVIN_BLOCK_ACCOUNT, 32));
        *account = TalvinAccount{1000.0, 1000.0, 0.0, 1000.0};
        auto* quotes = reinterpret_cast<TalvinBlockQuote*>(sim::CreateBlock(TALVIN_BLOCK_QUOTES, TALVIN_QUOTE_BLOCK_MIN_SIZE));
        // Seven bytes: the six letters and the NUL, so this record ends its text in the usual way,
        // unlike the next one.
        std::memcpy(quotes[0].quoteSymbol, "EURUSD", 7);
        std::memset(quotes[1].quoteSymbol, 'Q', 20);   // 20 characters, no NUL
        for (int k = 0; k < 2; ++k) {
            quotes[k].quoteValue1 = 1.1;
            quotes[k].quoteValue2 = 1.2;
            quotes[k].quoteUnixTime = 1088683200u;
        }
        // Two positions are reported in blocks with room for four, so a call with a null record
        // pointer would have something to copy if it were not refused.
        cb_->historyCount = 2;
        cb_->openCount = 2;
        barsToGive_ = barsToGive;
        advisor_.reset();   // its destructor clears the peer: before the next one is set
        advisor_ = std::make_unique<ScriptedAdvisor>([this](TalvinControlBlock* b, int32_t code) {
            // The upper bound applies to both alternatives. The range from NEW_BASE to NEW_LAST is
            // 6 to 11, one code per order type, so closing, deleting and modifying, which use 12
            // to 15, are not refused for an empty symbol.
            if (b->symbol[0] == '\0' && (code == TALVIN_CMD_BARS || code >= TALVIN_CMD_NEW_BASE) &&
                code <= TALVIN_CMD_NEW_LAST) {
                // The exports hand this code on as their result, so 4106 tells a test that the
                // terminal refused the symbol and not the library.
                b->errorCode = UNKNOWN_SYMBOL;
                std::snprintf(b->errorText, sizeof b->errorText, "unknown symbol");
                b->barCount = 0;
                return 1;
            }
            b->errorCode = 0;
            if (code == TALVIN_CMD_BARS) {
                auto* bars = reinterpret_cast<TalvinBlockBar*>(sim::BlockBytes(TALVIN_BLOCK_BARS));
                // Whole bars that fit into the block. Comparing as int64_t makes a negative
                // barsToGive_ write no bar at all, where a conversion to size_t would turn it into
                // a huge count.
                const size_t fits = sim::BlockSize(TALVIN_BLOCK_BARS) / sizeof(TalvinBlockBar);
                for (size_t k = 0; k < fits && static_cast<int64_t>(k) < barsToGive_; ++k) {
                    bars[k] = TalvinBlockBar{};
                    bars[k].barUnixTime = 1088683200u + 60u * static_cast<uint32_t>(k);
                    // The value encodes the bar's index, so WrittenBars can tell that bar k of the
                    // host came from bar k of the block.
                    bars[k].barValue1 = 1.0 + static_cast<double>(k);
                }
                // The count is reported as scripted, even if it is negative or above what was
                // stored: 50 bars for a block of 8 store 8 and report 50. The library has to cut
                // it itself.
                b->barCount = barsToGive_;
            }
            return 1;
        });
        // Forgets the writes made while setting up, so that an empty store list later means that
        // the call under test posted nothing.
        sim::ClearStores();
    }

    TalvinControlBlock* cb_ = nullptr;
    int32_t barsToGive_ = 0;
    std::unique_ptr<ScriptedAdvisor> advisor_;
};

// How many bars of a guarded array were written; every one from the first
// on, each with bytes 44..47 left alone.
int WrittenBars(const GuardedRecords<TalvinBar>& bars) {
    int written = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
        EXPECT_TRUE(bars.BytesUntouched(k, offsetof(TalvinBar, hostSpare), 4)) << "bar " << k;
        // A bar counts as written as soon as one byte before hostSpare differs from the fill, so a
        // partly written bar is not taken for an untouched one.
        if (bars.BytesUntouched(k, 0, offsetof(TalvinBar, hostSpare))) continue;
        EXPECT_EQ(written, static_cast<int>(k)) << "a gap before bar " << k;
        EXPECT_EQ(bars.Record(k).barValue1, 1.0 + static_cast<double>(k));
        written = static_cast<int>(k) + 1;
    }
    return written;
}

// ---- null pointers ----------------------------------------------------------------

TEST_F(HostInputTest, NullRecordAndOutputPointersAreRefusedAndJournalled) {
    // The callable receives the guarded outputs, so a TikKot case can pass one null pointer
    // together with two good ones. The good ones must stay untouched as well: the pointers are
    // checked before the first output is written.
    struct Case {
        const char* name;
        std::function<int(GuardedRecords<double>&)> call;   // gets the outputs that are not null
        int expected;
    };
    const Case cases[] = {
        {"HistoryKot bars", [](GuardedRecords<double>&) { return HistoryKot("EURUSD", 60, 5, nullptr); }, 0},
        {"HistoryPos records", [](GuardedRecords<double>&) { return HistoryPos(nullptr); }, 0},
        {"OpenPos records", [](GuardedRecords<double>&) { return OpenPos(nullptr); }, 0},
        {"Account record", [](GuardedRecords<double>&) { return Account(nullptr); }, 0},
        {"TikKot value1",
         [](GuardedRecords<double>& out) { return TikKot("EURUSD", nullptr, out.data() + 1, out.data() + 2); }, -1},
        {"TikKot value2",
         [](GuardedRecords<double>& out) { return TikKot("EURUSD", out.data(), nullptr, out.data() + 2); }, -1},
        {"TikKot quoteTime",
         [](GuardedRecords<double>& out) { return TikKot("EURUSD", out.data(), out.data() + 1, nullptr); }, -1},
        {"TikKot all and no symbol",
         [](GuardedRecords<double>&) { return TikKot(nullptr, nullptr, nullptr, nullptr); }, -1},
    };
    for (bool terminalOpen : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (terminalOpen ? "" : ", terminal closed"));
            sim::Reset();
            ResetLibraryState();
            sim::SetCurrentDirectory(FOLDER);
            SetUpTerminal();
            // Removes only the window. Blocks and advisor remain, so the 999 comes from the window
            // test and not from a missing block.
            if (!terminalOpen) sim::SetWindows({});
            GuardedRecords<double> outputs(3);
            const int result = c.call(outputs);
            // The call frame comes first: with the terminal closed, 999.
            if (terminalOpen) {
                EXPECT_EQ(result, c.expected);
                // Compares the whole journal, so the refusal has to leave exactly one entry. With
                // all pointers and the symbol null, the null pointer is what gets reported.
                EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NULL_POINTER, TALVIN_JOURNAL_NULL_POINTER)});
            } else {
                EXPECT_EQ(result, TALVIN_TERMINAL_CLOSED);
                // With the terminal closed, the null pointer is not journalled at all; the frame
                // returns before the arguments are looked at.
                EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_TERMINAL_CLOSED, TALVIN_TERMINAL_CLOSED)});
            }
            EXPECT_TRUE(sim::Stores().empty()) << "nothing is posted";
            EXPECT_TRUE(advisor_->taken.empty());
            EXPECT_TRUE(outputs.GuardsIntact());
            for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(outputs.RecordUntouched(k)) << "output " << k << " written";
        }
    }
}

// ---- symbols ------------------------------------------------------------------------

TEST_F(HostInputTest, SymbolsEmptyBlankOrOverlong) {
    const std::string longText(10000, 'x');
    const std::string fifteen = "abcdefghijklmno";
    struct Case {
        const char* name;
        const char* symbol;
        // HistoryKot: the symbol posted (cut to 15 host characters first) and the result
        const char* barSymbol;
        int bars;
        // NewPos: the symbol posted (nullptr: refused with -8) and the result
        const char* tradeSymbol;
        int trade;
        // TikKot: the result (a record's text is at most 20 characters)
        int quote;
    };
    const std::string thirtyOne(31, 's'), thirtyTwo(32, 's');
    const std::string slashLong = "eur/usd" + std::string(40, 'z');
    const std::string twenty(20, 'q');
    const std::string twentyOne(21, 'q');
    // The two calls limit the symbol differently. HistoryKot cuts the host's text to 15 characters
    // before converting it, while NewPos converts first and refuses a result above 31. So
    // "eur/usd" with 40 more letters becomes EURUSD in both, and 32 plain letters are cut for bars
    // but refused for a trade. Blanks alone become the empty symbol, which is still posted and
    // left for the terminal to refuse.
    const Case cases[] = {
        {"null", nullptr, "", UNKNOWN_SYMBOL, "", UNKNOWN_SYMBOL, -1},
        {"empty", "", "", UNKNOWN_SYMBOL, "", UNKNOWN_SYMBOL, -1},
        {"blanks and controls", " \t\r\n ", "", UNKNOWN_SYMBOL, "", UNKNOWN_SYMBOL, -1},
        {"slash form, blanks", "  eur/usd ", "EURUSD", 5, "EURUSD", 0, 0},
        {"15 characters", fifteen.c_str(), "ABCDEFGHIJKLMNO", 5, "ABCDEFGHIJKLMNO", 0, -1},
        {"16 characters", "abcdefghijklmnop", "ABCDEFGHIJKLMNO", 5, "ABCDEFGHIJKLMNOP", 0, -1},
        {"31 characters", thirtyOne.c_str(), "SSSSSSSSSSSSSSS", 5, "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS", 0, -1},
        {"32 characters", thirtyTwo.c_str(), "SSSSSSSSSSSSSSS", 5, nullptr, TALVIN_JOURNAL_BAD_SYMBOL, -1},
        {"10000 characters", longText.c_str(), "XXXXXXXXXXXXXXX", 5, nullptr, TALVIN_JOURNAL_BAD_SYMBOL, -1},
        {"long with a slash", slashLong.c_str(), "EURUSD", 5, "EURUSD", 0, 0},
        {"20 characters, a record without NUL", twenty.c_str(), "QQQQQQQQQQQQQQQ", 5, "QQQQQQQQQQQQQQQQQQQQ", 0, 0},
        {"21 characters", twentyOne.c_str(), "QQQQQQQQQQQQQQQ", 5, "QQQQQQQQQQQQQQQQQQQQQ", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        SetUpTerminal();

        GuardedRecords<TalvinBar> bars(5);
        EXPECT_EQ(HistoryKot(c.symbol, -7, 5, bars.data()), c.bars);
        EXPECT_TRUE(bars.GuardsIntact());
        // The advisor gives five bars for a known symbol. For the empty one the result is 4106,
        // and the host's array must be left as it was.
        EXPECT_EQ(WrittenBars(bars), c.bars == 5 ? 5 : 0);
        ASSERT_FALSE(advisor_->taken.empty());
        // The read is bounded by the 32 bytes of the field, so a missing NUL would show as a wrong
        // text and not run into the fields behind it.
        EXPECT_EQ(std::string(cb_->symbol, strnlen(cb_->symbol, 32)), c.barSymbol);
        EXPECT_EQ(cb_->timeframe, -7) << "the timeframe goes as the host gave it";

        // Wipes the symbol left by HistoryKot; otherwise NewPos could seem to have stored one that
        // was already there. After a refusal all of these bytes must still be 0x7F.
        std::memset(cb_->symbol, 0x7F, sizeof cb_->symbol);
        const size_t postsBefore = advisor_->taken.size();
        const size_t journalBefore = JournalEntries().size();
        EXPECT_EQ(NewPos(c.symbol, 0, 0, 0.1, 0.0, 0.0), c.trade);
        if (c.tradeSymbol) {
            EXPECT_EQ(advisor_->taken.size(), postsBefore + 1);
            EXPECT_STREQ(cb_->symbol, c.tradeSymbol);
        } else {
            EXPECT_EQ(advisor_->taken.size(), postsBefore) << "an over-long symbol is never posted";
            for (char ch : cb_->symbol) EXPECT_EQ(ch, 0x7F) << "nothing of it stored";
            ASSERT_EQ(JournalEntries().size(), journalBefore + 1);
            EXPECT_EQ(JournalEntries().back(), Entry(MSG_BAD_SYMBOL, TALVIN_JOURNAL_BAD_SYMBOL));
        }

        GuardedRecords<double> out(3);
        // A record's text may fill its field without a NUL. Twenty letters q match the record of
        // twenty Q, but 15 or 21 of them must not: neither a prefix nor a longer text counts as
        // equal.
        EXPECT_EQ(TikKot(c.symbol, out.data(), out.data() + 1, out.data() + 2), c.quote);
        EXPECT_TRUE(out.GuardsIntact());
        if (c.quote == 0) {
            EXPECT_EQ(out.Record(1), 1.2);
        } else {
            // Unlike the refusal for a null pointer, a quote that is not found sets both values to
            // 0, so the host does not go on with old prices.
            EXPECT_EQ(out.Record(0), 0.0);
            EXPECT_EQ(out.Record(1), 0.0);
            // An empty key finds the first empty record: its time (0, read
            // as 1970) comes with its ask of 0. Any other key finds none.
            if (c.barSymbol[0] == '\0')
                EXPECT_EQ(out.Record(2), 25569.0);
            else
                EXPECT_TRUE(out.RecordUntouched(2)) << "no record, no time";
            // Only the last entry is compared, since the calls before it in the same pass may have
            // journalled too.
            EXPECT_EQ(JournalEntries().back(), Entry(MSG_NO_QUOTE, TALVIN_JOURNAL_NO_QUOTE));
        }
    }
}

// ---- order types ------------------------------------------------------------------

TEST_F(HostInputTest, NewPosTypesOutsideZeroToFiveAreRefused) {
    SetUpTerminal();
    // An order type is posted as type + 6. Unchecked, type 6 would go out as 12, the command of
    // ModifyOrder, and 7 as 13, that of ClosePosParam, while INT_MAX would overflow. The values
    // 11, 12 and 15 are command codes themselves and must not pass as types either.
    for (int type : {-1, 6, 7, 11, 12, 15, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(type);
        sim::ClearStores();
        const size_t journal = JournalEntries().size();
        EXPECT_EQ(NewPos("EURUSD", type, 0, 0.1, 0, 0), TALVIN_JOURNAL_BAD_TYPE);
        EXPECT_TRUE(sim::Stores().empty()) << "nothing is posted";
        ASSERT_EQ(JournalEntries().size(), journal + 1);
        EXPECT_EQ(JournalEntries().back(), Entry(MSG_BAD_TYPE, TALVIN_JOURNAL_BAD_TYPE));
    }
    // Checked before the valid types are sent, so the list compared at the end holds their six
    // commands and nothing else.
    EXPECT_TRUE(advisor_->taken.empty());
    for (int type = 0; type <= 5; ++type) EXPECT_EQ(NewPos("EURUSD", type, 0, 0.1, 0, 0), 0);
    EXPECT_EQ(advisor_->taken, (std::vector<int32_t>{6, 7, 8, 9, 10, 11}));
}

// ---- barsWanted -----------------------------------------------------------------------

TEST_F(HostInputTest, BarsWantedZeroNegativeAndVeryLarge) {
    // The host array holds exactly what the call may fill: barsWanted when
    // it is positive, else all that the terminal gives and the block holds.
    // A count counts only above half of barsWanted (ten tries, then 0).
    struct Case {
        const char* name;
        int32_t barsWanted;
        int32_t given;
        size_t blockBars;
        size_t hostBars;
        int result;
        int written;
    };
    // Bars are copied on each try, but the result is judged afterwards. With INT_MAX wanted, 5
    // bars reach the host and the result is still 0, as 5 is far below half. The count is cut to
    // the block before that test: INT_MAX reported from a block of 8 counts as 8 and also gives 0.
    // With 0 wanted there is no half to reach, and the same 8 are returned.
    const Case cases[] = {
        {"0: all given", 0, 5, 64, 5, 5, 5},
        {"-1: as 0", -1, 5, 64, 5, 5, 5},
        {"INT_MIN: as 0", INT_MIN, 5, 64, 5, 5, 5},
        {"0, more given than the block holds", 0, 50, 8, 8, 8, 8},
        {"1 of 5", 1, 5, 64, 1, 1, 1},
        {"10 of 50: cut to 10", 10, 50, 64, 10, 10, 10},
        {"INT_MAX: 5 given is not above half", INT_MAX, 5, 64, 5, 0, 5},
        {"INT_MAX of INT_MAX given: cut to the block", INT_MAX, INT_MAX, 8, 8, 0, 8},
        {"0 with a count of INT_MAX: cut to the block", 0, INT_MAX, 8, 8, 8, 8},
        {"5, none given", 5, 0, 64, 5, 0, 0},
        {"0, a negative count", 0, -3, 64, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        SetUpTerminal(c.given, c.blockBars);
        // The array has no spare room, so one bar too many would land in the guard bytes. The case
        // with a negative count keeps one record, in which a wrong write would be seen.
        GuardedRecords<TalvinBar> bars(c.hostBars);
        EXPECT_EQ(HistoryKot("EURUSD", 60, c.barsWanted, bars.data()), c.result);
        EXPECT_TRUE(bars.GuardsIntact()) << "written past the host's array";
        EXPECT_EQ(WrittenBars(bars), c.written);
        // The limit is applied when copying, not by changing the request: the terminal sees -1 or
        // INT_MIN as the host passed it.
        EXPECT_EQ(cb_->barsWanted, c.barsWanted) << "barsWanted goes as the host gave it";
    }
}

// ---- tickets and prices ---------------------------------------------------------------

TEST_F(HostInputTest, ExtremeTicketsAndPricesGoAsGivenInSinglePrecision) {
    // Tickets are not checked for range or sign, and prices are narrowed to float. Each call
    // overwrites the same control block fields, so they are read right after the call that set
    // them.
    SetUpTerminal();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ClosePos(INT_MIN), 0);
    EXPECT_EQ(cb_->posNumber, INT_MIN);
    EXPECT_EQ(DeletePos(-1), 0);
    EXPECT_EQ(cb_->posNumber, -1);
    EXPECT_EQ(ClosePosParam(INT_MAX, INT_MIN, -1e39), 0);
    EXPECT_EQ(cb_->intParam, INT_MIN);
    // The largest float is about 3.4e38, so -1e39 turns into minus infinity, and 1e300 below into
    // plus infinity.
    EXPECT_EQ(cb_->realParam1, -inf) << "beyond a float's range";
    EXPECT_EQ(ModifyOrder(0, nan, 1e300, 1e-50), 0);
    // NaN is unequal to itself, so a plain comparison could not confirm it.
    EXPECT_TRUE(std::isnan(cb_->realParam1));
    EXPECT_EQ(cb_->realParam2, inf);
    EXPECT_EQ(cb_->realParam3, 0.0) << "below a float's smallest";
    EXPECT_EQ(NewPos("EURUSD", 5, INT_MAX, 0.1, -0.0, inf), 0);
    EXPECT_EQ(cb_->intParam, INT_MAX);
    // The nearest float to 0.1 is about 0.1000000015. Comparing with the double 0.1 would fail, so
    // the expected value takes the same way through float.
    EXPECT_EQ(cb_->realParam1, static_cast<double>(0.1f));
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the sign was kept.
    EXPECT_TRUE(std::signbit(cb_->realParam2));
    EXPECT_EQ(cb_->realParam3, inf);
    // One command per call, in call order: close, delete, close with parameters, modify, and a new
    // position of type 5 as 6 + 5 = 11.
    EXPECT_EQ(advisor_->taken, (std::vector<int32_t>{14, 15, 13, 12, 11}));
    // None of these values is a refusal, so the journal has to stay empty.
    EXPECT_TRUE(JournalEntries().empty());
}

}  // namespace
}  // namespace talvin::test
