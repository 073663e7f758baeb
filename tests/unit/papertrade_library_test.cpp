// The paper terminal seen through the library: the real exports, the
// advisor core hosted on the simulated platform, and the paper market
// behind it. What a host passes and gets back, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "advisor_sim_host.h"
#include "library_fixture.h"
#include "papertrade/engine/live_blocks.h"
#include "papertrade/engine/paper_handler.h"
#include "papertrade_fixture.h"
#include "platform/platform.h"

namespace talvin::paper::test {
namespace {

double DateTimeOf(int64_t unixSeconds) { return 25569.0 + static_cast<double>(unixSeconds) / 86400.0; }

class PaperThroughLibrary : public talvin::test::LibraryTest {
protected:
    // EURUSD on the given bars (flat at 1.10000 when none), USDJPY flat at
    // 141.000; the replay clock runs `speed` times the virtual clock.
    void Open(double speed, std::vector<Bar> eurusd = {}) {
        TerminalWindow("Paper terminal - MetaTrader compatible (TALVIN)");
        TerminalDat();
        std::vector<SymbolFeed> feeds;
        feeds.push_back(Feed("EURUSD", eurusd.empty() ? Flat(110000) : std::move(eurusd)));
        feeds.push_back(Feed("USDJPY", Flat(141000)));
        market_ = MakeMarket(std::move(feeds));
        HandlerOptions o;
        o.speed = speed;
        handler_ = std::make_unique<PaperHandler>(*market_, o);
        live_ = std::make_unique<LiveBlocks>(*market_);
        advisor::SimHostOptions so;
        so.alsoCall = [this](uint64_t) { live_->Publish(advisor::SimBlocks()); };
        host_ = std::make_unique<advisor::SimHost>(*handler_, so);
        live_->Publish(advisor::SimBlocks());
    }
    void TearDown() override {
        host_.reset();
        LibraryTest::TearDown();
    }
    std::unique_ptr<Market> market_;
    std::unique_ptr<PaperHandler> handler_;
    std::unique_ptr<LiveBlocks> live_;
    std::unique_ptr<advisor::SimHost> host_;
};

TEST_F(PaperThroughLibrary, QuotesTimeAndStatusNeedNoCommand) {
    Open(0);
    double bid = 0, ask = 0, when = 0;
    ASSERT_EQ(TikKot(" eur/usd ", &bid, &ask, &when), 0);
    EXPECT_DOUBLE_EQ(bid, 1.1);
    EXPECT_DOUBLE_EQ(ask, 1.1001);
    EXPECT_NEAR(when, DateTimeOf(T0()), 1e-9);
    ASSERT_EQ(TikKot("USD/JPY", &bid, &ask, &when), 0);
    EXPECT_DOUBLE_EQ(ask, 141.012);
    EXPECT_EQ(TikKot("GBP/USD", &bid, &ask, &when), -1);
    EXPECT_NEAR(LastTime(), DateTimeOf(T0()), 1e-9);
    EXPECT_EQ(Diagnoz(), 0);
    handler_->SetStatusWord(TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_LOW_BALANCE);
    EXPECT_EQ(Diagnoz(), TALVIN_STATUS_NO_SERVER | TALVIN_STATUS_LOW_BALANCE);
    EXPECT_EQ(host_->Advisor().CommandsTaken(), 0u);
}

TEST_F(PaperThroughLibrary, ATradingRoundTripReadsAsTheProtocolDocumentSays) {
    Open(0);
    // A buy with stops, a buy limit with its price in points, a refusal.
    EXPECT_EQ(NewPos("EUR/USD", 0, 3, 0.3, 1.09, 1.12), 0);
    EXPECT_EQ(NewPos("EUR/USD", 2, 109500, 0.2, 1.09, 0), 0);
    EXPECT_EQ(NewPos("EUR/USD", 0, 0, 0.015, 0, 0), 131);
    EXPECT_NE(JournalEntries().back().find("invalid trade volume 0.015"), std::string::npos) << JournalEntries().back();

    TalvinPosition rec[8];
    std::memset(rec, 0xAB, sizeof rec);
    ASSERT_EQ(OpenPos(rec), 2);
    EXPECT_EQ(rec[0].posNumber1, 1);
    EXPECT_STREQ(rec[0].posText, "EURUSD");
    EXPECT_EQ(rec[0].posWord1, 0);
    EXPECT_DOUBLE_EQ(rec[0].posValue1, 0.3);
    EXPECT_DOUBLE_EQ(rec[0].posValue2, 1.1001);
    EXPECT_DOUBLE_EQ(rec[0].posValue3, 1.09);
    EXPECT_DOUBLE_EQ(rec[0].posValue4, 1.12);
    EXPECT_DOUBLE_EQ(rec[0].posValue5, 1.1);
    EXPECT_DOUBLE_EQ(rec[0].posValue6, -3.0);
    EXPECT_NEAR(rec[0].posTime1, DateTimeOf(T0()), 1e-9);
    EXPECT_DOUBLE_EQ(rec[0].posTime2, 25569.0);   // not closed
    EXPECT_GE(rec[0].posNumber2, 100000);
    EXPECT_LE(rec[0].posNumber2, 599999);
    EXPECT_EQ(rec[1].posWord1, 2);
    EXPECT_DOUBLE_EQ(rec[1].posValue2, 1.095);

    TalvinAccount a;
    ASSERT_EQ(Account(&a), 0);
    EXPECT_DOUBLE_EQ(a.accountValue1, 10000.0);
    EXPECT_DOUBLE_EQ(a.accountValue2, 9997.0);
    EXPECT_DOUBLE_EQ(a.accountValue3, 330.03);
    EXPECT_DOUBLE_EQ(a.accountValue4, 9997.0 - 330.03);

    // Modify, part-close, close, delete; every change is in the next list
    // without ClearCash.
    EXPECT_EQ(ModifyOrder(2, 1.096, 1.091, 1.105), 0);
    EXPECT_EQ(ModifyOrder(2, 1.096, 1.091, 1.105), 1);   // nothing to change
    EXPECT_EQ(ClosePosParam(1, 0, 0.1), 0);
    ASSERT_EQ(OpenPos(rec), 2);
    EXPECT_EQ(rec[0].posNumber1, 2);
    EXPECT_DOUBLE_EQ(rec[0].posValue2, 1.096);
    EXPECT_DOUBLE_EQ(rec[0].posValue3, 1.091);
    EXPECT_EQ(rec[1].posNumber1, 3);   // the rest of ticket 1
    EXPECT_DOUBLE_EQ(rec[1].posValue1, 0.2);
    EXPECT_EQ(ClosePos(3), 0);
    EXPECT_EQ(DeletePos(2), 0);
    EXPECT_EQ(ClosePos(3), 4108);
    EXPECT_EQ(OpenPos(rec), 0);

    ASSERT_EQ(HistoryPos(rec), 3);
    EXPECT_EQ(rec[0].posNumber1, 1);
    EXPECT_EQ(rec[0].posWord2, 5);
    EXPECT_DOUBLE_EQ(rec[0].posValue1, 0.1);
    EXPECT_EQ(rec[1].posNumber1, 3);
    EXPECT_EQ(rec[1].posWord2, 0);
    EXPECT_EQ(rec[2].posNumber1, 2);
    EXPECT_EQ(rec[2].posWord1, 2);
    EXPECT_EQ(rec[2].posWord2, 3);
    EXPECT_NEAR(rec[1].posTime2, DateTimeOf(T0()), 1e-9);
    ASSERT_EQ(Account(&a), 0);
    EXPECT_DOUBLE_EQ(a.accountValue1, 9997.0);
    EXPECT_DOUBLE_EQ(a.accountValue3, 0.0);
}

TEST_F(PaperThroughLibrary, FillsAndStopsOnTheWayShowInTheListsWithoutClearCash) {
    // A bar an hour that rises 100 points every quarter of it.
    std::vector<Bar> bars;
    for (int i = 0; i < 50; ++i) {
        Points o = 110000 + 400 * i;
        bars.push_back(B(T0() + 3600 * i, o, o + 300, o, o + 400, 100, 3600));
    }
    Open(100, bars);   // 100 replay seconds per virtual second
    EXPECT_EQ(NewPos("EUR/USD", 4, 110600, 0.1, 0, 1.1100), 0);   // buy stop, take profit 1.11000
    TalvinPosition rec[4];
    ASSERT_EQ(OpenPos(rec), 1);
    EXPECT_EQ(rec[0].posWord1, 4);
    os::Sleep(100000);   // 100 s virtual, nearly three hours of replay
    EXPECT_EQ(OpenPos(rec), 0);
    ASSERT_EQ(HistoryPos(rec), 1);
    EXPECT_EQ(rec[0].posWord1, 0);   // filled as a buy
    EXPECT_EQ(rec[0].posWord2, 2);   // then closed by its take profit
    EXPECT_DOUBLE_EQ(rec[0].posValue2, 1.106);
    EXPECT_DOUBLE_EQ(rec[0].posValue5, 1.11);
    EXPECT_DOUBLE_EQ(rec[0].posValue6, 40.0);
    TalvinAccount a;
    ASSERT_EQ(Account(&a), 0);
    EXPECT_DOUBLE_EQ(a.accountValue1, 10040.0);
}

TEST_F(PaperThroughLibrary, BarsComeOldestFirstWithTheFormingBarLast) {
    std::vector<Bar> bars;
    for (int i = 0; i < 30; ++i) bars.push_back(B(T0() + 60 * i, 110000 + i, 110010 + i, 109990 + i, 110000 + i, 7));
    Open(0, bars);
    TalvinBar out[12];
    std::memset(out, 0x5A, sizeof out);
    // At the start only the first bar has begun: one bar of ten wanted is
    // not more than half, so the library asks ten times and gives up.
    EXPECT_EQ(HistoryKot("EUR/USD", 1, 10, out), 0);
    EXPECT_EQ(HistoryKot("EUR/USD", 1, 1, out), 1);
    market_->AdvanceTo((T0() + 25 * 60 + 30) * 1000);
    ASSERT_EQ(HistoryKot("EUR/USD", 5, 10, out), 6);
    EXPECT_NEAR(out[0].barTime, DateTimeOf(T0()), 1e-9);
    EXPECT_NEAR(out[5].barTime, DateTimeOf(T0() + 25 * 60), 1e-9);
    EXPECT_DOUBLE_EQ(out[0].barValue1, 1.1);
    EXPECT_DOUBLE_EQ(out[0].barValue2, 1.10014);
    EXPECT_DOUBLE_EQ(out[0].barValue3, 1.0999);
    EXPECT_DOUBLE_EQ(out[0].barValue4, 1.10004);
    EXPECT_EQ(out[0].barExtra, 35);
    EXPECT_EQ(out[5].hostSpare[0], 0x5A);
    EXPECT_EQ(HistoryKot("EUR/USD", 7, 10, out), 4051);
    EXPECT_EQ(HistoryKot("XAU/USD", 5, 10, out), 4106);
}


// ---- tester mode ------------------------------------------------------------
//
// The clock moves one step for each command the paper terminal takes, and
// nothing in the blocks changes between two commands: the same host program
// gives the same trades however long it thinks between its calls and
// however often the terminal steps.

constexpr int64_t TEST_STEP_MS = 60000;
constexpr int TEST_MINUTES = 180;

// A zigzag: ten minutes up, ten minutes down, 3 points a minute.
std::vector<Bar> Zigzag(int minutes) {
    std::vector<Bar> bars;
    Points p = 110000;
    for (int i = 0; i < minutes; ++i) {
        const Points next = p + ((i / 10) % 2 == 0 ? 3 : -3);
        bars.push_back(B(T0() + 60 * i, p, std::max(p, next), std::min(p, next), next));
        p = next;
    }
    return bars;
}

struct TesterRun {
    uint32_t advisorStepMs = 1;   // how often the terminal steps
    uint32_t thinkMs = 0;         // how long the host sleeps between calls
};

class PaperTester : public talvin::test::LibraryTest {
protected:
    void Open(const TesterRun& run) {
        TerminalWindow("Paper terminal - MetaTrader compatible (TALVIN)");
        TerminalDat();
        std::vector<SymbolFeed> feeds;
        feeds.push_back(Feed("EURUSD", Zigzag(TEST_MINUTES + 60)));
        market_ = MakeMarket(std::move(feeds));
        HandlerOptions o;
        o.testToMs = (T0() + 60 * TEST_MINUTES) * 1000;
        o.testStepMs = TEST_STEP_MS;
        handler_ = std::make_unique<PaperHandler>(*market_, o);
        advisor::SimHostOptions so;
        so.stepIntervalMs = run.advisorStepMs;
        so.advisor.onTake = [this](int32_t) {
            handler_->TakeTestStep();
            MarkListsAndAccountStale(advisor::SimBlocks());
        };
        host_ = std::make_unique<advisor::SimHost>(*handler_, so);
        MarkListsAndAccountStale(advisor::SimBlocks());
    }
    void TearDown() override {
        host_.reset();
        LibraryTest::TearDown();
    }
    // A robot as a host writes one: the last complete minute bar decides; a
    // buy while they rise, closed when they fall; until the test is over.
    std::string Robot(const TesterRun& run) {
        std::string trace;
        TalvinBar bars[2];
        TalvinPosition open[8];
        for (int guard = 0; guard < 10 * TEST_MINUTES && !(Diagnoz() & PAPER_STATUS_TEST_OVER); ++guard) {
            talvin::os::Sleep(run.thinkMs);
            if (HistoryKot("EUR/USD", 1, 2, bars) != 2) continue;
            const bool rising = bars[0].barValue4 > bars[0].barValue1;
            const int n = OpenPos(open);
            talvin::os::Sleep(run.thinkMs);
            if (n == 0 && rising) NewPos("EUR/USD", 0, 3, 0.1, 0, 0);
            if (n > 0 && !rising) ClosePos(open[0].posNumber1);
        }
        TalvinPosition history[64];
        const int h = HistoryPos(history);
        for (int k = 0; k < h; ++k)
            trace += std::to_string(history[k].posNumber1) + " " + std::to_string(history[k].posTime1) + " " +
                     std::to_string(history[k].posValue2) + " " + std::to_string(history[k].posTime2) + " " +
                     std::to_string(history[k].posValue5) + " " + std::to_string(history[k].posValue6) + "\n";
        TalvinAccount a;
        Account(&a);
        return trace + "balance " + std::to_string(a.accountValue1) + "\n";
    }
    std::unique_ptr<Market> market_;
    std::unique_ptr<PaperHandler> handler_;
    std::unique_ptr<advisor::SimHost> host_;
};

TEST_F(PaperTester, TheClockMovesOneStepPerCommandAndStandsWhileTheHostSleeps) {
    Open({});
    const double start = LastTime();
    EXPECT_NEAR(start, DateTimeOf(T0()), 1e-9);
    talvin::os::Sleep(5000);
    EXPECT_NEAR(LastTime(), start, 1e-9) << "the clock moved while the host slept";
    const uint64_t before = host_->Advisor().CommandsTaken();
    TalvinBar bars[2];
    ASSERT_EQ(HistoryKot("EUR/USD", 1, 2, bars), 2);
    EXPECT_EQ(host_->Advisor().CommandsTaken(), before + 1);
    EXPECT_NEAR(LastTime(), DateTimeOf(T0() + 60), 1e-9);
    // The lists and the account are answers in tester mode: each read posts
    // a command and so moves the clock too.
    TalvinPosition open[4];
    EXPECT_EQ(OpenPos(open), 0);
    TalvinAccount a;
    ASSERT_EQ(Account(&a), 0);
    EXPECT_DOUBLE_EQ(a.accountValue1, 10000.0);
    EXPECT_EQ(host_->Advisor().CommandsTaken(), before + 3);
    EXPECT_NEAR(LastTime(), DateTimeOf(T0() + 180), 1e-9);
    // The quote the host reads after its answer is already of the new moment.
    double bid = 0, ask = 0, when = 0;
    ASSERT_EQ(TikKot("EUR/USD", &bid, &ask, &when), 0);
    EXPECT_DOUBLE_EQ(bid, ToPrice(market_->Quote("EURUSD")->bid, 5));
    EXPECT_EQ(handler_->TestSteps(), 3u);
}

TEST_F(PaperTester, AtTheEndTradingStopsAndTheStatusWordSaysSo) {
    Open({});
    TalvinBar bars[2];
    for (int k = 0; k < TEST_MINUTES - 1; ++k) ASSERT_EQ(HistoryKot("EUR/USD", 1, 2, bars), 2);
    EXPECT_EQ(Diagnoz(), 0);
    // The command whose step reaches the end is the first not carried out.
    EXPECT_EQ(NewPos("EUR/USD", 0, 3, 0.1, 0, 0), 133);
    EXPECT_TRUE(handler_->TestOver());
    EXPECT_EQ(Diagnoz(), TALVIN_STATUS_TRADE_DISABLED | PAPER_STATUS_TEST_OVER);
    EXPECT_EQ(NewPos("EUR/USD", 0, 3, 0.1, 0, 0), 133);
    EXPECT_NE(JournalEntries().back().find("the test ended at"), std::string::npos) << JournalEntries().back();
    // Reads are still answered; the clock stays at the end.
    ASSERT_EQ(HistoryKot("EUR/USD", 1, 2, bars), 2);
    EXPECT_NEAR(LastTime(), DateTimeOf(T0() + 60 * TEST_MINUTES), 1e-9);
    EXPECT_EQ(market_->NowMs(), (T0() + 60 * TEST_MINUTES) * 1000);
}

TEST_F(PaperTester, TheSameRobotGivesTheSameTradesHoweverItsTimingGoes) {
    const TesterRun runs[] = {{1, 0}, {7, 0}, {1, 250}, {13, 1100}};
    std::string first;
    for (const TesterRun& run : runs) {
        SCOPED_TRACE("advisor step " + std::to_string(run.advisorStepMs) + " ms, host thinks " +
                     std::to_string(run.thinkMs) + " ms");
        TearDown();
        SetUp();
        Open(run);
        const std::string trace = Robot(run);
        EXPECT_TRUE(handler_->TestOver());
        EXPECT_GE(std::count(trace.begin(), trace.end(), '\n'), 4) << trace;   // trades and the balance
        if (first.empty())
            first = trace;
        else
            EXPECT_EQ(trace, first);
    }
}

}  // namespace
}  // namespace talvin::paper::test
