// The library's exports against the reference advisor: what one side writes
// the other must read, for every export that talks to it and for each way
// the advisor can fail.
#include <cmath>
#include <cstring>

#include "advisor/fixed_handler.h"
#include "advisor_sim_host.h"
#include "library_fixture.h"

namespace talvin::advisor {
namespace {

// Holds the terminal's side of each test. Every test builds its own SimHost on this handler, since
// the advisor's faults and block sizes are fixed at that point, and the host has to live as long
// as the exports are called.
class AdvisorWithLibrary : public test::LibraryTest {
protected:
    // The base fixture goes first, then the terminal's window and data file are set up.
    // FaultsReachTheHostAsTheProtocolSays repeats these two calls after each reset.
    void SetUp() override {
        LibraryTest::SetUp();
        TerminalWindow();
        TerminalDat();
        handler.status = 0;
        handler.serverTime = 1704189600;   // 2024-01-02 10:00:00
        handler.quotes = {{"GBPUSD", 1.25, 1.2502, 1704189600},
                          {"EURUSD", 1.1, 1.1002, 1704189660}};
        handler.account = {10000, 10050.5, 200, 9850.5};
        handler.openPositions = {
            FixedHandler::MakePosition(1001, "EURUSD", 0, 0.1, 1704189600, 1.1),
            FixedHandler::MakePosition(1002, "GBPUSD", 1, 0.2, 1704189600, 1.25)};
        handler.history = {FixedHandler::MakePosition(900, "USDJPY", 1, 1.0, 1704100000, 150)};
        // Bar i has the time 1704000000 + 60 * i, the first value 1 + i and the extra value i, so
        // a single number from a delivered bar tells its place in the series.
        for (uint32_t i = 0; i < 300; ++i) {
            handler.bars["EURUSD"].push_back(
                FixedHandler::MakeBar(1704000000 + 60 * i, 1.0 + i, 2.0 + i, 0.5 + i, 1.5 + i, i));
        }
    }
    static constexpr double SECONDS_PER_DAY = 86400.0;
    // Days with a fraction, as the library reports times. For 1704189600 the division gives
    // 19724.41667, so the result is 45293.41667, where .41667 of a day is 10:00.
    static double DateTime(uint32_t unix) { return 25569.0 + unix / SECONDS_PER_DAY; }
    FixedHandler handler;
};

TEST_F(AdvisorWithLibrary, EveryExportGetsWhatTheTerminalHolds) {
    SimHost host(handler);

    TalvinPosition open[4];
    // A pattern no real record would carry, so a record the library did not write can be
    // recognised after the call.
    std::memset(open, 0x5A, sizeof open);
    ASSERT_EQ(OpenPos(open), 2);
    EXPECT_EQ(open[1].posNumber1, 1002);
    EXPECT_STREQ(open[1].posText, "GBPUSD");
    EXPECT_EQ(open[1].posWord1, 1);
    EXPECT_DOUBLE_EQ(open[0].posTime1, DateTime(1704189600));
    EXPECT_EQ(open[2].posNumber1, 0x5A5A5A5A) << "past the count nothing is written";

    TalvinPosition history[2];
    ASSERT_EQ(HistoryPos(history), 1);
    EXPECT_EQ(history[0].posNumber1, 900);

    TalvinAccount account{};
    ASSERT_EQ(Account(&account), 0);
    EXPECT_EQ(account.accountValue2, 10050.5);

    std::vector<TalvinBar> bars(300);
    // 100 of the 300 bars are asked for, so the newest ones, 200 to 299, are due. That gives
    // barExtra 299 at the end and barValue1 1.0 + 200 = 201 at the start. The lower-case name with
    // a slash reaches the terminal as EURUSD.
    ASSERT_EQ(HistoryKot("eur/usd", 60, 100, bars.data()), 100);
    EXPECT_EQ(bars[99].barExtra, 299) << "the newest bar last";
    EXPECT_EQ(bars[0].barValue1, 201.0);

    double bid = 0, ask = 0, when = 0;
    ASSERT_EQ(TikKot("EUR/USD", &bid, &ask, &when), 0);
    EXPECT_EQ(ask, 1.1002);
    EXPECT_DOUBLE_EQ(when, DateTime(1704189660));
    EXPECT_DOUBLE_EQ(LastTime(), DateTime(1704189600));
    EXPECT_EQ(Diagnoz(), 0);

    EXPECT_EQ(ClosePos(1001), 0);
    EXPECT_EQ(DeletePos(1002), 0);
    EXPECT_EQ(ModifyOrder(1001, 1.0, 1.05, 1.2), 0);
    EXPECT_EQ(ClosePosParam(1001, 7, 0.05), 0);
    EXPECT_EQ(NewPos("EUR/USD", 2, 3, 0.1, 1.09, 1.2), 0);

    // What the library sent, as the terminal received it.
    std::vector<int32_t> codes;
    for (const auto& r : handler.ReceivedCommands()) codes.push_back(r.command);
    // TikKot, LastTime and Diagnoz were called in between but sent no code. The last entry is
    // NewPos with type 2, which travels as code 6 + 2 = 8.
    EXPECT_EQ(codes, (std::vector<int32_t>{2, 1, 3, 5, 14, 15, 12, 13, 8}));
    const auto& bar = handler.ReceivedCommands()[3];
    EXPECT_EQ(bar.symbol, "EURUSD");
    EXPECT_EQ(bar.timeframe, 60);
    EXPECT_EQ(bar.barsWanted, 100);
    const auto& partial = handler.ReceivedCommands()[7];
    EXPECT_EQ(partial.posNumber, 1001);
    EXPECT_EQ(partial.intParam, 7);
    // The number arrives with the precision of a float, and 0.05f widened to double is not equal
    // to 0.05. Comparing with the plain literal would fail.
    EXPECT_EQ(partial.realParam1, static_cast<double>(0.05f));
    const auto& order = handler.ReceivedCommands()[8];
    EXPECT_EQ(order.symbol, "EURUSD");
    EXPECT_EQ(order.type, 2);
    EXPECT_EQ(order.intParam, 3);
    EXPECT_EQ(order.realParam2, static_cast<double>(1.09f));
    // The tag differs from call to call, so only its range can be checked.
    EXPECT_GE(order.randomTag, 100000);
    EXPECT_LE(order.randomTag, 599999);
}

// How each way of failing shows at the library's side, for a trade command.
TEST_F(AdvisorWithLibrary, FaultsReachTheHostAsTheProtocolSays) {
    // One fault with what the caller of ClosePos gets for it: the return value, the journal entry
    // and the span of virtual time.
    struct Case {
        const char* name;
        Faults faults;
        int result;
        const char* journal;   // the advisor's message as journalled, or null
        uint64_t minMs, maxMs;  // virtual time the call took
    };
    // Builds a Faults value in place from a small setter, so a table row names only the field it
    // changes.
    auto faults = [](auto set) {
        Faults f;
        set(f);
        return f;
    };
    // An advisor error comes back as its own code, with the text trimmed for the journal. An
    // answer after 20 seconds is still accepted. Silent and abandon look the same to the caller:
    // not finished, after at least 100 seconds.
    const Case cases[] = {
        {"normal", {}, 0, nullptr, 0, 1000},
        {"error", faults([](Faults& f) { f.error = Outcome::Error(5, " \t\x01 no money \x1f "); }),
         5, "no money", 0, 2000},
        {"done 2", faults([](Faults& f) { f.doneValue = 2; }), 0, nullptr, 0, 1000},
        {"slow", faults([](Faults& f) { f.answerDelayMs = 20000; }), 0, nullptr, 20000, 21000},
        {"silent", faults([](Faults& f) { f.silent = true; }), TALVIN_NOT_FINISHED, nullptr, 100000, 400000},
        {"abandon", faults([](Faults& f) { f.abandon = true; }), TALVIN_NOT_FINISHED, nullptr, 100000, 400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left in the simulated system and the library. The folder,
        // the window and the data file must then be made again before the next host starts.
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(test::FOLDER);
        TerminalWindow();
        TerminalDat();
        SimHostOptions o;
        o.advisor.faults = c.faults;
        SimHost host(handler, o);
        // The simulated clock, not the real one, so waits of minutes are measured exactly and cost
        // the test no such time.
        uint64_t start = sim::NowMs();
        EXPECT_EQ(ClosePos(77), c.result);
        uint64_t took = sim::NowMs() - start;
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        if (c.journal) {
            EXPECT_EQ(JournalEntries(), (std::vector<std::string>{Entry(c.journal, 5)}));
        } else {
            // A timeout alone writes nothing to the journal; of these cases only an error reported
            // by the advisor does.
            EXPECT_TRUE(Journal().empty()) << Journal();
        }
    }
}

TEST_F(AdvisorWithLibrary, LeftCommandMakesTheNextPostingWait) {
    SimHostOptions o;
    o.advisor.faults.leaveCommand = true;
    SimHost host(handler, o);
    // The first call succeeds at once, since done was set. The code left in the mailbox burdens
    // only the next posting.
    EXPECT_EQ(ClosePos(1), 0);
    uint64_t start = sim::NowMs();
    EXPECT_EQ(DeletePos(2), 0);
    EXPECT_GE(sim::NowMs() - start, 30000u) << "30 one-second waits for the mailbox";
    // After the wait the library posts over the old code, and each of the two commands reaches the
    // terminal exactly once.
    ASSERT_EQ(handler.ReceivedCommands().size(), 2u);
    EXPECT_EQ(handler.ReceivedCommands()[1].posNumber, 2);
}

TEST_F(AdvisorWithLibrary, ShortDeliveriesAreAskedAgain) {
    // A delivery counts only if it is more than half of what was asked. With 40 bars per answer,
    // 100 wanted needs more than 50, so the library asks ten times and returns 0. With 79 wanted,
    // 40 is more than 39.5 and is accepted.
    handler.maxBarsPerAnswer = 40;
    SimHost host(handler);
    std::vector<TalvinBar> bars(100);
    EXPECT_EQ(HistoryKot("EUR/USD", 1, 100, bars.data()), 0);
    EXPECT_EQ(handler.ReceivedCommands().size(), 10u);
    EXPECT_EQ(HistoryKot("EUR/USD", 1, 79, bars.data()), 40);
}

TEST_F(AdvisorWithLibrary, StatusWordAndMissingQuote) {
    handler.status = TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_DLL_DISABLED;
    SimHost host(handler);
    // Masked to the two bits under test, so other bits in the word do not matter here.
    EXPECT_EQ(Diagnoz() & (TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_DLL_DISABLED),
              TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_DLL_DISABLED);
    double bid = 9, ask = 9, when = 9;
    EXPECT_EQ(TikKot("XAU/USD", &bid, &ask, &when), -1);
    // Set to 9 beforehand: an unknown symbol must leave the caller's time as it was.
    EXPECT_EQ(when, 9.0);
}

TEST_F(AdvisorWithLibrary, SmallBlocksCutTheListsTheLibraryCopies) {
    SimHostOptions o;
    o.sizes.open = 144;          // room for one of the two positions
    o.sizes.bars = 48 * 10;
    SimHost host(handler, o);
    TalvinPosition open[4];
    // The terminal holds two positions, but the caller learns only of the one that fitted, without
    // an error.
    EXPECT_EQ(OpenPos(open), 1);
    std::vector<TalvinBar> bars(100);
    // The advisor can place ten bars, and 10 is more than half of 19, so the short list is
    // accepted. One bar more in the request turns it into a failure.
    EXPECT_EQ(HistoryKot("EUR/USD", 1, 19, bars.data()), 10);
    EXPECT_EQ(HistoryKot("EUR/USD", 1, 20, bars.data()), 0) << "10 is not more than half of 20";
}

}  // namespace
}  // namespace talvin::advisor
