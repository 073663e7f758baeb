// TalvinBridge.mq4 itself, compiled as C++ over the test terminal's MQL4
// built-ins (mt4-test-terminal/mql4_paper.h) on a paper market, with its
// modes as unkind as MetaTrader 4, against a stand-in for talvin-bridge.dll
// that hands out one command and keeps what the expert hands back. The
// stand-in hands a command to the expert the way the DLL does (once, until
// answered); the expert's own work is what is checked here: the Wine tests
// (tests/wine/e2e_expert.sh) run it with the real DLL.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mt4-test-terminal/mql4_paper.h"
#include "papertrade/engine/settings.h"

namespace expert_test {
#include "mt4-test-terminal/mql4_imports.h"
#include "mt4/TalvinBridge.mq4"
}  // namespace expert_test

namespace {

// The machine's clock of the test terminal: virtual, moved by Sleep.
uint64_t g_clockMs = 1000;

// One accepted price: TalvinBridgeQuote stores an entry only when bid and ask are both above zero.
struct FakeQuote {
    std::string name;
    double bid, ask;
};
struct FakeBridge {
    int64_t owner = 0;
    int opens = 0, closes = 0;
    int command = 0;                 // waiting to be handed out (0 none)
    // Keeps further steps from giving out the same command until TalvinBridgeAnswer clears it.
    bool handedOut = false;
    std::string symbol;              // the command's, terminal name
    std::map<int, int> ints;
    std::map<int, double> reals;
    std::vector<std::pair<int, std::string>> answers;
    std::vector<FakeQuote> quotes;   // of the last step
    std::vector<std::string> asked;  // every name handed in, taken or not
    std::vector<int64_t> barTimes;
    struct Position {
        int ticket;
        double profit, swap, commission;
    };
    std::vector<Position> positions;
    // -1 means that no state has been reported yet, which neither 0 nor 1 could say.
    int terminalTrade = -1, programTrade = -1, expertEnabled = -1;
    double balance = 0;
    int steps = 0;
};
FakeBridge g_bridge;

// Cuts each wide character to one byte, which is enough for the ASCII names and notes compared
// here. A null pointer gives an empty string.
std::string Narrow(const wchar_t* w) {
    std::string s;
    while (w && *w) s += static_cast<char>(*w++);
    return s;
}

}  // namespace

// Time stands still unless the expert sleeps, so the difference of two readings of g_clockMs is
// exactly the time slept.
uint64_t PaperTickMs() { return g_clockMs; }
// Without the guard a negative argument would turn into a huge unsigned jump of the clock.
void PaperSleep(int ms) { g_clockMs += ms > 0 ? static_cast<uint64_t>(ms) : 0; }

extern "C" {
int TalvinBridgeVersion(void) { return 20103; }
// Refuses while any owner is set, even for the same chart. The owner's id is written only on a
// refusal; on success `*owner` stays as the caller left it. An owner of 0 means free.
int TalvinBridgeOpen(int64_t chart, int, const wchar_t*, int64_t* owner) {
    ++g_bridge.opens;
    if (g_bridge.owner != 0) {
        *owner = g_bridge.owner;
        return TALVIN_BRIDGE_OWNED;
    }
    g_bridge.owner = chart;
    return TALVIN_BRIDGE_OK;
}
// Every call is counted, but only the owner's call frees the slot, so a second expert that closes
// does not release the first one's bridge.
int TalvinBridgeClose(int64_t chart) {
    ++g_bridge.closes;
    if (chart == g_bridge.owner) g_bridge.owner = 0;
    return 0;
}
int TalvinBridgeState(int64_t, int terminalTrade, int programTrade, int expertEnabled, int, int, int, int64_t) {
    g_bridge.terminalTrade = terminalTrade;
    g_bridge.programTrade = programTrade;
    g_bridge.expertEnabled = expertEnabled;
    return 0;
}
int TalvinBridgeAccount(int64_t, double balance, double, double, double) {
    g_bridge.balance = balance;
    return 0;
}
// Index 0 starts a new list. The name goes into `asked` before the price check, so a test can tell
// a name that was tried from one that was accepted. The negated comparisons also refuse NaN, which
// `bid <= 0` would let through.
int TalvinBridgeQuote(int64_t, int index, const wchar_t* name, double bid, double ask, int64_t) {
    if (index == 0) g_bridge.quotes.clear();
    g_bridge.asked.push_back(Narrow(name));
    if (!(bid > 0) || !(ask > 0)) return 0;
    g_bridge.quotes.push_back({Narrow(name), bid, ask});
    return 1;
}
int TalvinBridgePoolOrder(int64_t, int, int, double, double, double, double) { return 0; }
int TalvinBridgePool(int64_t, int, int) { return 0; }
// A caller that is not the owner is turned away before the count, so `steps` holds the owner's
// steps alone. Returns the waiting command's code once, then 0 until it has been answered.
int TalvinBridgeStep(int64_t chart, int quoteCount) {
    if (chart != g_bridge.owner) return TALVIN_BRIDGE_NOT_OWNER;
    ++g_bridge.steps;
    // With nothing to publish there is no quote of index 0 to clear the list, and the prices of
    // the step before would still stand there.
    if (quoteCount == 0) g_bridge.quotes.clear();
    if (g_bridge.command == 0 || g_bridge.handedOut) return 0;
    g_bridge.handedOut = true;
    return g_bridge.command;
}
int TalvinBridgeSymbolIs(int64_t, const wchar_t* name) { return Narrow(name) == g_bridge.symbol ? 1 : 0; }
// A field the test did not set reads as 0, because operator[] creates the missing entry;
// TalvinBridgeReal does the same.
int TalvinBridgeInt(int64_t, int field) { return g_bridge.ints[field]; }
double TalvinBridgeReal(int64_t, int index) { return g_bridge.reals[index]; }
int TalvinBridgePosition(int64_t, int ticket, const wchar_t*, int, int, int64_t, double, int64_t, double, double,
                         double, double, double profit, double swap, double commission, const wchar_t*) {
    g_bridge.positions.push_back({ticket, profit, swap, commission});
    return 1;
}
int TalvinBridgeBar(int64_t, int64_t time, double, double, double, double, int) {
    g_bridge.barTimes.push_back(time);
    return 1;
}
// Takes an answer only while a command is pending and empties the slot, so a second answer returns
// 0 and is not recorded.
int TalvinBridgeAnswer(int64_t, int errorCode, const wchar_t* note) {
    if (g_bridge.command == 0) return 0;
    g_bridge.answers.emplace_back(errorCode, Narrow(note));
    g_bridge.command = 0;
    g_bridge.handedOut = false;
    return 1;
}
}

namespace {

class BridgeExpert : public ::testing::Test {
protected:
    // The bridge, the clock, the terminal and the expert's inputs are all globals. Each one a test
    // changes has to be set back here, or the result would depend on the order of the tests.
    void SetUp() override {
        g_bridge = FakeBridge();
        g_clockMs = 1000;
        PaperTerminal& t = Paper();
        t = PaperTerminal();
        talvin::paper::Settings settings;
        settings.speed = 0;
        settings.historyDays = 20;
        settings.minuteDays = 1;
        std::string why;
        std::vector<std::string> notes;
        t.market = talvin::paper::BuildMarket(settings, &why, &notes);
        // A fatal failure here keeps the test body from running; the next line already
        // dereferences the market.
        ASSERT_TRUE(t.market) << why;
        t.startMs = t.market->NowMs();
        t.charts[0].symbol = "EURUSD";
        t.charts[0].period = 60;
        // Too large for an int and not exactly representable as a double, so an id cut down on the
        // way would show in the start line's digits.
        t.charts[0].id = 131924064213465017LL;
        t.charts[0].window = reinterpret_cast<void*>(0x1234);
        expert_test::TimerMs = 1;
        expert_test::Slippage = 3;
        expert_test::PublishSymbols = "";
        expert_test::SymbolRule = "*";
    }
    // Runs even after a test has stopped at an ASSERT.
    void TearDown() override {
        expert_test::OnDeinit(0);
        Paper().log = nullptr;
    }
    // A Market Watch of the chart's symbol only.
    static void WatchChartOnly() {
        Paper().watchAll = false;
        Paper().watch = {"EURUSD"};
    }
    static void Start() { ASSERT_EQ(expert_test::OnInit(), INIT_SUCCEEDED); }
    // The command carried out in the expert's next step; its answer.
    static std::pair<int, std::string> Run(int code, const std::string& symbol = "",
                                           std::map<int, int> ints = {}, std::map<int, double> reals = {}) {
        size_t before = g_bridge.answers.size();
        g_bridge.command = code;
        g_bridge.handedOut = false;
        g_bridge.symbol = symbol;
        g_bridge.ints = ints;
        g_bridge.reals = reals;
        // The whole exchange happens inside this one call: the step returns the code, the expert
        // reads symbol and parameters, works, sleeping if it must, and answers.
        expert_test::OnTimer();
        EXPECT_EQ(g_bridge.answers.size(), before + 1) << "command " << code << " answered once";
        // The fallback -999 is a code no test expects, and it keeps an earlier command's answer
        // from passing for this one.
        return g_bridge.answers.size() > before ? g_bridge.answers.back() : std::make_pair(-999, std::string());
    }
    // Real 1 carries the lots. Reals 2 and 3 are not set and read as 0.
    static std::pair<int, std::string> Buy(const std::string& symbol, double lots) {
        return Run(TALVIN_CMD_NEW_BASE, symbol, {{TALVIN_BRIDGE_FIELD_INTPARAM, 3}, {TALVIN_BRIDGE_FIELD_TAG, 7}},
                   {{1, lots}});
    }
    // The times are cleared first, so that their number is that of this command's bars alone.
    static std::pair<int, std::string> Bars(const std::string& symbol, int timeframe, int wanted) {
        g_bridge.barTimes.clear();
        return Run(TALVIN_CMD_BARS, symbol, {{TALVIN_BRIDGE_FIELD_TIMEFRAME, timeframe}, {TALVIN_BRIDGE_FIELD_BARS, wanted}});
    }
};

// GBPUSD is known to the server but not in the Market Watch, so the order can succeed only if the
// expert adds the symbol itself.
TEST_F(BridgeExpert, PutsACommandsSymbolIntoTheMarketWatchBeforeTrading) {
    WatchChartOnly();
    Start();
    std::pair<int, std::string> r = Buy("GBPUSD", 0.1);
    EXPECT_EQ(r.first, 0) << r.second;
    ASSERT_EQ(Paper().market->OpenOrders().size(), 1u);
    EXPECT_EQ(Paper().market->OpenOrders()[0].symbol, "GBPUSD");
    EXPECT_TRUE(Paper().InWatch("GBPUSD"));
}

// Two different lacks lead to one code: NOSUCH does not exist on the server, while XAUUSD exists
// but has no price. Neither may leave an order behind.
TEST_F(BridgeExpert, AnswersUnknownSymbolForASymbolTheServerLacksOrOneWithoutPrices) {
    Paper().unquoted = "XAUUSD";
    Start();
    EXPECT_EQ(Buy("NOSUCH", 0.1).first, TALVIN_ERR_UNKNOWN_SYMBOL);
    EXPECT_EQ(Buy("XAUUSD", 0.1).first, TALVIN_ERR_UNKNOWN_SYMBOL);
    EXPECT_EQ(Bars("XAUUSD", 60, 5).first, TALVIN_ERR_UNKNOWN_SYMBOL);
    EXPECT_TRUE(Paper().market->OpenOrders().empty());
}

TEST_F(BridgeExpert, BarsOfASymbolOutsideTheMarketWatch) {
    WatchChartOnly();
    Start();
    std::pair<int, std::string> r = Bars("USDJPY", 60, 10);
    EXPECT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(g_bridge.barTimes.size(), 10u);
}

TEST_F(BridgeExpert, PublishesNamedSymbolsOutsideTheMarketWatchWithTheirPrices) {
    WatchChartOnly();
    expert_test::PublishSymbols = "EURUSD,GBPUSD";
    Start();
    expert_test::OnTimer();
    ASSERT_EQ(g_bridge.quotes.size(), 2u);
    EXPECT_EQ(g_bridge.quotes[1].name, "GBPUSD");
    EXPECT_GT(g_bridge.quotes[1].bid, 1.0);
}

TEST_F(BridgeExpert, TheSymbolListReadAsMql4ReadsIt) {
    struct Case {
        const char* list;
        std::vector<std::string> published;
    };
    const Case cases[] = {
        {",EURUSD", {"EURUSD"}},
        {"EURUSD,,GBPUSD", {"EURUSD", "GBPUSD"}},
        {" EURUSD , USDJPY,", {"EURUSD", "USDJPY"}},
        {",,", {}},
    };
    // The list changes after OnInit, so each OnTimer has to read PublishSymbols anew.
    Start();
    for (const Case& c : cases) {
        expert_test::PublishSymbols = c.list;
        g_bridge.asked.clear();
        expert_test::OnTimer();
        std::vector<std::string> names;
        for (const FakeQuote& q : g_bridge.quotes) names.push_back(q.name);
        EXPECT_EQ(names, c.published) << "PublishSymbols \"" << c.list << "\"";
        // The quotes alone would not show an attempt with an empty name, since a name without a
        // price is dropped from them; `asked` keeps it.
        EXPECT_EQ(g_bridge.asked, c.published) << "PublishSymbols \"" << c.list << "\": no other name asked";
    }
}

// Each case sets how many refusals of each kind the terminal gives before it lets a trade through.
// The last one stacks six on a single order, three busy and three requotes, and the expert still
// has to answer 0.
TEST_F(BridgeExpert, ABusyContextAndRequotesAreWaitedOutWithAFreshPrice) {
    struct Case {
        int busy, offQuotes, requotes;
    };
    const Case cases[] = {{2, 0, 0}, {0, 0, 2}, {1, 1, 1}, {3, 0, 3}};
    Start();
    for (const Case& c : cases) {
        PaperTerminal& t = Paper();
        t.busyTimes = t.busyLeft = c.busy;
        t.offQuotesTimes = t.offQuotesLeft = c.offQuotes;
        t.requoteTimes = t.requoteLeft = c.requotes;
        std::pair<int, std::string> r = Buy("EURUSD", 0.1);
        EXPECT_EQ(r.first, 0) << c.busy << " busy, " << c.offQuotes << " off quotes, " << c.requotes << " requotes: "
                              << r.second;
        // Each round closes what it opened, so back() is this round's order. After a failed buy
        // the ticket is 0 and the close reports the failure, instead of back() being called on an
        // empty list.
        int ticket = t.market->OpenOrders().empty() ? 0 : t.market->OpenOrders().back().ticket;
        // The buy has used the counters up; they are filled again so that the close meets the same
        // refusals.
        t.busyLeft = c.busy;
        t.offQuotesLeft = c.offQuotes;
        t.requoteLeft = c.requotes;
        r = Run(TALVIN_CMD_CLOSE, "", {{TALVIN_BRIDGE_FIELD_TICKET, ticket}});
        EXPECT_EQ(r.first, 0) << "close: " << r.second;
    }
    EXPECT_TRUE(Paper().market->OpenOrders().empty());
}

// The counter is far too high to run out, so the expert has to give up by itself and pass on the
// terminal's code.
TEST_F(BridgeExpert, ARefusalThatStaysIsAnsweredWellInsideTheLibrarysWait) {
    Start();
    Paper().busyTimes = Paper().busyLeft = 1000000;
    uint64_t from = g_clockMs;
    std::pair<int, std::string> r = Buy("EURUSD", 0.1);
    EXPECT_EQ(r.first, TALVIN_ERR_CONTEXT_BUSY);
    EXPECT_LE(g_clockMs - from, 30000u) << "the library gives up after 100 s";
    // More than 999980 must be left of 1000000, so at most 19 were used up.
    EXPECT_GT(Paper().busyLeft, 1000000 - 20) << "a bounded number of tries";
    // A refusal a new try cannot mend is answered at once.
    Paper().busyTimes = Paper().busyLeft = 0;
    from = g_clockMs;
    EXPECT_EQ(Buy("EURUSD", 0.015).first, TALVIN_ERR_INVALID_VOLUME);
    // An unchanged clock shows that the expert did not sleep at all before answering.
    EXPECT_EQ(g_clockMs, from);
}

TEST_F(BridgeExpert, TheTradePermissionIsNotABusyContext) {
    Start();
    // MQL4's IsTradeAllowed() is also false while the trade context is busy. An expert that
    // reported it as the permission would send 0 here and have trades refused that only need a
    // short wait.
    Paper().busyTimes = Paper().busyLeft = 5;
    expert_test::OnTimer();
    EXPECT_EQ(g_bridge.terminalTrade, 1);
    EXPECT_EQ(g_bridge.programTrade, 1);
    EXPECT_EQ(g_bridge.expertEnabled, 1);
    Paper().tradeAllowed = false;
    expert_test::OnTimer();
    EXPECT_EQ(g_bridge.terminalTrade, 0);
}

TEST_F(BridgeExpert, LotsOutsideTheSymbolsMinimumAndMaximumAreRefused) {
    Start();
    // NaN compares false with both limits, so a check for "below minimum or above maximum" would
    // let it pass. The purchase of 0.01 lots at the end shows that the minimum itself is allowed.
    const double refused[] = {0.001, 0.0, -1.0, 100.5, 1e9, std::nan("")};
    for (double lots : refused) EXPECT_EQ(Buy("EURUSD", lots).first, TALVIN_ERR_INVALID_VOLUME) << lots << " lots";
    EXPECT_TRUE(Paper().market->OpenOrders().empty());
    EXPECT_EQ(Buy("EURUSD", 0.01).first, 0);
}

TEST_F(BridgeExpert, HistoryStillLoadingIsWaitedForThenComesWhole) {
    Paper().historyLoadingTimes = 3;
    Start();
    std::pair<int, std::string> r = Bars("GBPUSD", 60, 50);
    EXPECT_EQ(r.first, 0) << r.second;
    ASSERT_EQ(g_bridge.barTimes.size(), 50u);
    // Strictly rising times mean oldest first and no bar handed in twice, even though the series
    // was asked for repeatedly.
    for (size_t i = 1; i < g_bridge.barTimes.size(); ++i) EXPECT_LT(g_bridge.barTimes[i - 1], g_bridge.barTimes[i]);
    EXPECT_EQ(Paper().seriesAsked["GBPUSD/60"], 3);
}

// The expert may wait at most 10 s of virtual time, then answers with the loading code. No bar may
// have been handed in by then, or the host would hold part of a series.
TEST_F(BridgeExpert, HistoryThatKeepsLoadingIsAnsweredWithTheTerminalsCodeInTime) {
    Paper().historyLoadingTimes = 1000;
    Start();
    uint64_t from = g_clockMs;
    std::pair<int, std::string> r = Bars("GBPUSD", 60, 50);
    EXPECT_EQ(r.first, TALVIN_ERR_HISTORY_LOADING) << r.second;
    EXPECT_TRUE(g_bridge.barTimes.empty()) << "no torn series while it loads";
    EXPECT_LE(g_clockMs - from, 10000u);
    // The chart's own series loads with the chart.
    EXPECT_EQ(Bars("EURUSD", 60, 5).first, 0);
}

// A cut series is no error: the code is 0 and 30 of the 100 wanted bars arrive, so only the note
// tells the host why the rest is absent.
TEST_F(BridgeExpert, MaxBarsInChartIsNamedWhenItCutsTheSeries) {
    Paper().maxBars = 30;
    Start();
    std::pair<int, std::string> r = Bars("EURUSD", 60, 100);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(g_bridge.barTimes.size(), 30u);
    EXPECT_NE(r.second.find("Max bars in chart"), std::string::npos) << r.second;
}

// OnInit has to release the bridge itself when it fails. Otherwise the slot would stay taken and
// the next expert would be refused as second owner.
TEST_F(BridgeExpert, ATimerThatDoesNotStartFailsTheStartAndLetsTheBridgeGo) {
    Paper().timerFails = true;
    EXPECT_EQ(expert_test::OnInit(), INIT_FAILED);
    EXPECT_EQ(g_bridge.closes, 1);
    EXPECT_EQ(g_bridge.owner, 0);
}

TEST_F(BridgeExpert, TheStartLineNamesVersionChartAndSymbols) {
    FILE* log = std::tmpfile();
    Paper().log = log;
    expert_test::PublishSymbols = "EURUSD,GBPUSD";
    Start();
    // C requires a repositioning between writing to a stream and reading from it; it also takes
    // the reading back to the first line.
    std::rewind(log);
    char line[512] = {};
    std::string all;
    while (std::fgets(line, sizeof line, log)) all += line;
    std::fclose(log);
    // TearDown still calls OnDeinit, whose output must not go to the closed file.
    Paper().log = nullptr;
    EXPECT_NE(all.find("print TalvinBridge 2.1.3 "), std::string::npos) << all;
    EXPECT_NE(all.find("131924064213465017"), std::string::npos) << all;
    EXPECT_NE(all.find("EURUSD,GBPUSD"), std::string::npos) << all;
}

// The charges follow from 0.5 lots: commission 0.5 x 7 = 3.50 and swap 0.5 x 1.5 = 0.75, both
// negative in the record. Together they take 4.25 from the balance, on top of the price result.
TEST_F(BridgeExpert, PositionsCarrySwapAndCommissionAndTheBalanceHoldsThem) {
    Paper().commissionPerLot = 7;
    Paper().swapPerLotDay = 1.5;
    Start();
    ASSERT_EQ(Buy("EURUSD", 0.5).first, 0);
    int ticket = Paper().market->OpenOrders()[0].ticket;
    ASSERT_EQ(Run(TALVIN_CMD_CLOSE, "", {{TALVIN_BRIDGE_FIELD_TICKET, ticket}}).first, 0);
    // Earlier steps may have handed in positions; after this only the answer to the history
    // command counts.
    g_bridge.positions.clear();
    ASSERT_EQ(Run(TALVIN_CMD_HISTORY).first, 0);
    ASSERT_EQ(g_bridge.positions.size(), 1u);
    EXPECT_DOUBLE_EQ(g_bridge.positions[0].commission, -3.5);
    EXPECT_DOUBLE_EQ(g_bridge.positions[0].swap, -0.75);
    double profit = Paper().market->History()[0].profitCents / 100.0;
    EXPECT_NEAR(AccountBalance(), 10000 + profit - 4.25, 1e-9);
}

TEST_F(BridgeExpert, APartialCloseNamesTheRestWhereTheServerWritesItsOwnComments) {
    // MetaTrader 4 marks the rest of a partly closed order with a "from #" comment. With every
    // comment rewritten, the expert has to find the new ticket some other way.
    Paper().commentRewrite = "srv#88";
    Start();
    ASSERT_EQ(Buy("EURUSD", 0.3).first, 0);
    int ticket = Paper().market->OpenOrders()[0].ticket;
    std::pair<int, std::string> r =
        Run(TALVIN_CMD_CLOSE_PARAM, "", {{TALVIN_BRIDGE_FIELD_TICKET, ticket}, {TALVIN_BRIDGE_FIELD_INTPARAM, 3}},
            {{1, 0.1}});
    ASSERT_EQ(r.first, 0) << r.second;
    ASSERT_EQ(Paper().market->OpenOrders().size(), 1u);
    std::string rest = std::to_string(Paper().market->OpenOrders()[0].ticket);
    EXPECT_NE(r.second.find("go on as ticket " + rest), std::string::npos) << r.second;
}

TEST_F(BridgeExpert, ASecondExpertStaysIdleAndNamesTheOwner) {
    // Set before OnInit, so that the claim is refused. OnInit still succeeds: the second expert
    // stays on its chart, names chart 4242 and does nothing.
    g_bridge.owner = 4242;
    FILE* log = std::tmpfile();
    Paper().log = log;
    Start();
    expert_test::OnTimer();
    EXPECT_EQ(g_bridge.steps, 0);
    std::rewind(log);
    char line[512] = {};
    std::string all;
    while (std::fgets(line, sizeof line, log)) all += line;
    std::fclose(log);
    Paper().log = nullptr;
    EXPECT_NE(all.find("alert TalvinBridge: the expert on chart 4242 "), std::string::npos) << all;
}

}  // namespace
