// What must never happen to talvin-bridge.dll's session, whatever any
// process of the desktop session writes into the control block or the
// terminal hands in: a command carried out twice, a command taken and never
// answered, a number that is none reaching OrderSend, a list delivered and
// gone before its host read it, a second owner.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "advisor/fixed_handler.h"
#include "mt4/bridge_core.h"

namespace talvin::mt4 {
namespace {

using advisor::BlockSet;
using advisor::ByteRange;

// Owns the memory the six blocks live in, zeroed at the start. A Session gets bare pointers into
// it, so the vectors must not be resized and must outlive the session. The order is control, bars,
// history, open, account, quotes, and the accessors below rely on these indexes.
struct Blocks {
    std::vector<uint8_t> bytes[6] = {std::vector<uint8_t>(416),     std::vector<uint8_t>(48 * 4),
                                     std::vector<uint8_t>(144 * 4), std::vector<uint8_t>(144 * 4),
                                     std::vector<uint8_t>(32),      std::vector<uint8_t>(48 * 100)};
    BlockSet Set() {
        ByteRange r[6];
        for (int i = 0; i < 6; ++i) r[i] = {bytes[i].data(), bytes[i].size()};
        return {r[0], r[1], r[2], r[3], r[4], r[5]};
    }
    TalvinControlBlock& C() { return *reinterpret_cast<TalvinControlBlock*>(bytes[0].data()); }
    TalvinAccount& Account() { return *reinterpret_cast<TalvinAccount*>(bytes[4].data()); }
    TalvinBlockQuote* Quotes() { return reinterpret_cast<TalvinBlockQuote*>(bytes[5].data()); }
    // The nonzero command is what a step takes, so it is written last. For the same reason tests
    // fill in symbol and parameters before they call this.
    void Post(int32_t code) {
        C().done = 0;
        C().command = code;
    }
};

// `mem` is declared before `session` because the session is built on its blocks and has to be
// destroyed first.
struct BridgeFaults : ::testing::Test {
    Blocks mem;
    Session session{mem.Set(), SymbolRule("*")};
    uint64_t now = 1000;
    BridgeFaults() { Healthy(); }
    void Healthy() {
        session.SetState(TerminalState::Healthy(), 1704189600);
        session.SetAccount(10000, 10000, 0, 10000);
    }
    // Each step comes 1 ms after the one before and publishes no quotes. Tests that need a set
    // time call session.Step directly.
    int32_t Step() { return session.Step(0, now++); }
};

// ---- one owner ---------------------------------------------------------------

TEST(BridgeOwner, ASecondClaimIsRefusedWhateverItsChartAndNamesTheOwner) {
    // The two ids differ by one. As doubles both would become 131924064213465120, so the slot can
    // only tell them apart by comparing whole 64-bit integers.
    const int64_t first = 131924064213465127LL, second = 131924064213465128LL;
    OwnerSlot slot;
    // Neither 0 nor a chart id, so the check for 0 proves that a successful claim writes the owner
    // too.
    int64_t owner = -7;
    ASSERT_TRUE(slot.Claim(first, &owner));
    EXPECT_EQ(owner, 0);
    struct Case {
        const char* what;
        int64_t chart;
    } cases[] = {{"another chart", second}, {"the owner's own chart again", first}, {"a chart not opened yet", 0}};
    for (const Case& c : cases) {
        // Reset for each case, so that every refusal has to write the owner's id itself.
        owner = 0;
        EXPECT_FALSE(slot.Claim(c.chart, &owner)) << c.what;
        EXPECT_EQ(owner, first) << c.what;
    }
    EXPECT_TRUE(slot.Owns(first));
    EXPECT_FALSE(slot.Owns(second));
    EXPECT_FALSE(slot.Release(second)) << "only the owner lets go";
    EXPECT_TRUE(slot.Release(first));
    EXPECT_TRUE(slot.Claim(second, &owner)) << "free again";
    EXPECT_TRUE(slot.Owns(second));
}

// ---- each command carried out once, every command answered -------------------------

TEST_F(BridgeFaults, ACommandIsHandedOutOnceAndAnsweredOnce) {
    std::strcpy(mem.C().symbol, "EURUSD");
    mem.C().realParam1 = 0.1;
    mem.Post(TALVIN_CMD_NEW_BASE);
    ASSERT_EQ(Step(), TALVIN_CMD_NEW_BASE);
    EXPECT_EQ(session.Code(), TALVIN_CMD_NEW_BASE) << "there for the expert that has it";
    EXPECT_DOUBLE_EQ(session.Real(1), 0.1);
    ASSERT_TRUE(session.Answer(0, "ticket 1", now++));
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_FALSE(session.Answer(0, "again", now++)) << "answered once";
    // The block now says done and holds no new command, so further steps find nothing to take.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Step(), 0) << "step " << i << " handed it out again";
    mem.Post(TALVIN_CMD_OPEN);
    EXPECT_EQ(Step(), TALVIN_CMD_OPEN) << "the next command is handed out";
}

// The next Step finds the command still open, closes it itself and returns 0. A trade gets 128,
// MetaTrader's trade timeout, since it may or may not have been carried out. A list gets 2, the
// common error.
TEST_F(BridgeFaults, ACommandTheExpertLeftUnansweredIsAnsweredAtItsNextStep) {
    struct Case {
        int32_t code;
        int32_t errorCode;
    } cases[] = {{TALVIN_CMD_NEW_BASE + 1, 128}, {TALVIN_CMD_DELETE, 128}, {TALVIN_CMD_HISTORY, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::strcpy(mem.C().symbol, "EURUSD");
        mem.C().realParam1 = 0.1;
        mem.Post(c.code);
        ASSERT_EQ(Step(), c.code);
        // The expert's step ends without TalvinBridgeAnswer.
        EXPECT_EQ(Step(), 0) << "never handed out again";
        EXPECT_EQ(session.Code(), 0);
        EXPECT_EQ(mem.C().done, 1) << "answered, the host waits no longer";
        EXPECT_EQ(mem.C().errorCode, c.errorCode);
        EXPECT_NE(std::string(mem.C().errorText).find("the expert ended its step without an answer"),
                  std::string::npos)
            << mem.C().errorText;
        // -1 says that there is no list; 0 would tell the host that the history is empty.
        if (c.code == TALVIN_CMD_HISTORY) {
            EXPECT_EQ(mem.C().historyCount, -1);
        }
        // Holds after every round: no command was taken without being answered.
        EXPECT_EQ(session.Advisor().CommandsAnswered(), session.Advisor().CommandsTaken());
        mem.Post(TALVIN_CMD_OPEN);
        ASSERT_EQ(Step(), TALVIN_CMD_OPEN) << "the next command is handed out";
        session.Answer(0, "", now++);
    }
}

TEST_F(BridgeFaults, CodesTheExpertDoesNotCarryOutAreAnsweredWhateverTheirSign) {
    // Both signs and both ends of the range. INT_MIN has no positive counterpart in 32 bits, so a
    // check that flips the sign first would overflow on it.
    const int32_t codes[] = {-1, INT_MIN, -15, 4, 16, 100, INT_MAX};
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        // Such a code is taken and answered inside one Step, so the expert sees only the 0 of an
        // idle step.
        mem.Post(code);
        EXPECT_EQ(Step(), 0) << "never handed out";
        EXPECT_EQ(mem.C().command, 0) << "taken";
        EXPECT_EQ(mem.C().done, 1) << "answered";
        EXPECT_EQ(mem.C().errorCode, 4051);
        EXPECT_EQ(std::string(mem.C().errorText), "invalid function parameter value: unknown command " +
                                                      std::to_string(code));
        mem.Post(TALVIN_CMD_OPEN);
        ASSERT_EQ(Step(), TALVIN_CMD_OPEN) << "the next command is taken";
        session.Answer(0, "", now++);
    }
}

// What the three reals mean depends on the code. New orders use them as lots, stop loss and take
// profit, MODIFY as price, stop loss and take profit, and CLOSE_PARAM takes only the first, as
// lots. The note has to name the offending value by that meaning: NaN in the first real is "lots"
// for a new order but "price" for MODIFY.
TEST_F(BridgeFaults, TradesWithANumberThatIsNoneNeverReachTheTerminal) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    struct Case {
        int32_t code;
        double r1, r2, r3;
        const char* note;   // empty: handed out
    } cases[] = {
        {TALVIN_CMD_NEW_BASE, nan, 0, 0, "lots no finite number"},
        {TALVIN_CMD_NEW_BASE + 1, inf, 0, 0, "lots no finite number"},
        {TALVIN_CMD_NEW_BASE + 2, 0.1, -inf, 0, "stop loss no finite number"},
        {TALVIN_CMD_NEW_LAST, 0.1, 1.1, nan, "take profit no finite number"},
        {TALVIN_CMD_MODIFY, nan, 1.1, 1.2, "price no finite number"},
        {TALVIN_CMD_MODIFY, 0, inf, 1.2, "stop loss no finite number"},
        {TALVIN_CMD_CLOSE_PARAM, -nan, 0, 0, "lots no finite number"},
        {TALVIN_CMD_NEW_BASE, 0.1, 1.05, 1.2, ""},
        {TALVIN_CMD_MODIFY, 1.1, 0, 0, ""},
        // Parameters the code does not use are not looked at.
        {TALVIN_CMD_CLOSE_PARAM, 0.1, nan, nan, ""},
        {TALVIN_CMD_CLOSE, nan, nan, nan, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.note);
        std::strcpy(mem.C().symbol, "EURUSD");
        mem.C().realParam1 = c.r1;
        mem.C().realParam2 = c.r2;
        mem.C().realParam3 = c.r3;
        mem.Post(c.code);
        // Step changes the session, so it is called once and both branches use its result.
        const int32_t handed = Step();
        if (*c.note == '\0') {
            EXPECT_EQ(handed, c.code);
            // A command handed out has to be answered before the next case, whose Step would
            // otherwise be spent on closing this one.
            session.Answer(0, "", now++);
            continue;
        }
        EXPECT_EQ(handed, 0);
        EXPECT_EQ(mem.C().done, 1);
        EXPECT_EQ(mem.C().errorCode, 4051);
        EXPECT_EQ(std::string(mem.C().errorText), std::string("invalid function parameter value: ") + c.note);
    }
}

TEST_F(BridgeFaults, NumbersThatAreNoneAreNeverPublished) {
    const double nan = std::nan("");
    // Each value that is not finite is published as 0. A balance of 0 then sets the low balance
    // bit, so the host is warned instead of reading NaN.
    session.SetAccount(nan, HUGE_VAL, -HUGE_VAL, nan);
    EXPECT_TRUE(session.SetQuote(0, "EURUSD", 1.1, 1.1002, 5));
    EXPECT_FALSE(session.SetQuote(1, "GBPUSD", nan, 1.27, 5));
    EXPECT_FALSE(session.SetQuote(2, "USDJPY", 141, HUGE_VAL, 5));
    EXPECT_FALSE(session.SetQuote(3, "XAUUSD", 0, 0, 5)) << "MarketInfo of a symbol outside Market Watch";
    // The count covers the three refused quotes as well. Their records stay empty at their own
    // index and the later ones do not move up.
    session.Step(4, now++);
    EXPECT_EQ(mem.Account().accountValue1, 0);
    EXPECT_EQ(mem.Account().accountValue2, 0);
    EXPECT_EQ(mem.Account().accountValue3, 0);
    EXPECT_EQ(mem.Account().accountValue4, 0);
    EXPECT_EQ(mem.C().status & TALVIN_STATUS_LOW_BALANCE, TALVIN_STATUS_LOW_BALANCE);
    EXPECT_STREQ(mem.Quotes()[0].quoteSymbol, "EURUSD");
    for (int i = 1; i < 4; ++i) {
        EXPECT_STREQ(mem.Quotes()[i].quoteSymbol, "") << i;
        EXPECT_EQ(mem.Quotes()[i].quoteValue1, 0) << i;
    }
    // A refused quote empties a record that held one before.
    EXPECT_FALSE(session.SetQuote(0, "EURUSD", nan, nan, 6));
    session.Step(1, now++);
    EXPECT_STREQ(mem.Quotes()[0].quoteSymbol, "");
}

TEST_F(BridgeFaults, ABusyTradeContextIsNoLackOfPermission) {
    // IsTradeAllowed() is false while another expert trades; the pieces of
    // the permission are all given, so the trade goes to the expert, which
    // waits for the context itself.
    session.SetState(TerminalState::Healthy(), 5);
    mem.Post(TALVIN_CMD_CLOSE);
    EXPECT_EQ(Step(), TALVIN_CMD_CLOSE);
    EXPECT_EQ(mem.C().status & TALVIN_STATUS_TRADE_DISABLED, 0);
    session.Answer(146, "OrderClose 5 after 10 tries", now++);
    // The text is the meaning of code 146, followed by the expert's note after a colon.
    EXPECT_EQ(std::string(mem.C().errorText), "trade context is busy: OrderClose 5 after 10 tries");
}

// Leave has to close the open command, because no further Step will come to do it. The codes are
// those of an unanswered step: 128 for trades, 2 for lists.
TEST_F(BridgeFaults, TheExpertGoneWithACommandUnansweredAnswersIt) {
    struct Case {
        int32_t code;
        int32_t errorCode;
    } cases[] = {{TALVIN_CMD_NEW_BASE, 128}, {TALVIN_CMD_CLOSE, 128}, {TALVIN_CMD_OPEN, 2}, {TALVIN_CMD_BARS, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Blocks and session are new for each case, since Leave ends the session and a second case
        // could not go on with it.
        Blocks blocks;
        Session s(blocks.Set(), SymbolRule("*"));
        s.SetState(TerminalState::Healthy(), 5);
        s.SetAccount(10000, 10000, 0, 10000);
        std::strcpy(blocks.C().symbol, "EURUSD");
        blocks.C().realParam1 = 0.1;
        blocks.Post(c.code);
        ASSERT_EQ(s.Step(0, 1), c.code);
        s.Leave(2);
        EXPECT_EQ(blocks.C().done, 1);
        EXPECT_EQ(blocks.C().errorCode, c.errorCode);
        // Compared as a whole, so no bit of the healthy state may remain beside it.
        EXPECT_EQ(blocks.C().status, TALVIN_STATUS_NO_ADVISOR);
        if (c.code == TALVIN_CMD_OPEN) {
            EXPECT_EQ(blocks.C().openCount, -1) << "no list is no empty list";
        }
    }
}

// ---- a list stays until its host has read it ---------------------------------------

struct ListRetention : BridgeFaults {
    // What the probe reports: false stands for a host that still holds the exchange.
    bool exchangeFree = true;
    int probes = 0;
    ListRetention() {
        // Takes the place of the look at the real lock and counts how often the session asks.
        session.SetExchangeProbe([this] {
            ++probes;
            return exchangeFree;
        });
    }
    // One pass over the terminal's order pool, which holds order 11 alone. Going from type 4, a
    // buy stop, to type 0, an open buy, keeps the ticket but makes a list delivered earlier out of
    // date.
    void Pool(int type) {
        session.PoolOrder(11, type, 0.1, 1.1, 0, 0);
        session.Pool(0, 0);
    }
    // The library asks for the open list and the expert hands in order 11.
    void AskOpen() {
        // The pool shows the same order as the list to come, so the delivered list matches at
        // first. `now` is not moved here, which lets the tests count the grace time from the
        // delivery.
        Pool(4);
        mem.Post(TALVIN_CMD_OPEN);
        ASSERT_EQ(session.Step(0, now), TALVIN_CMD_OPEN);
        TerminalOrder o;
        o.ticket = 11;
        o.symbol = "EURUSD";
        o.type = 4;
        o.lots = 0.1;
        o.openPrice = 1.1;
        session.AddPosition(o);
        session.Answer(0, "", now);
        ASSERT_EQ(mem.C().openCount, 1);
    }
};

TEST_F(ListRetention, AListStaysWhileItsHostMayStillBeReadingIt) {
    AskOpen();
    // The buy stop fills while the host that asked still holds the
    // exchange (a slow machine: its count read comes long after `done`).
    exchangeFree = false;
    for (int i = 0; i < 20; ++i) {
        // A full grace time passes in every round, so after the first it is only the held exchange
        // that keeps the list.
        now += Session::LIST_GRACE_MS;
        Pool(0);
        session.Step(0, now);
        ASSERT_EQ(mem.C().openCount, 1) << "gone " << (i + 1) * Session::LIST_GRACE_MS << " ms after done";
    }
    EXPECT_GT(probes, 0);
    // Read and let go: the list no longer matches the pool and is asked again.
    exchangeFree = true;
    Pool(0);
    session.Step(0, now++);
    EXPECT_EQ(mem.C().openCount, -1);
}

TEST_F(ListRetention, ALaterCommandSaysTheListWasRead) {
    AskOpen();
    exchangeFree = false;   // another host in an exchange of its own from now on
    mem.Post(TALVIN_CMD_ACCOUNT);
    Pool(4);
    session.Step(0, now++);
    // Done without a call to Answer: the session answers the account command by itself within
    // Step.
    ASSERT_EQ(mem.C().done, 1);
    // The exchange still counts as held, so it is the later command, together with the elapsed
    // grace time, that lets the list go.
    now += Session::LIST_GRACE_MS;
    Pool(0);
    session.Step(0, now++);
    EXPECT_EQ(mem.C().openCount, -1) << "whoever asked for it posted no later command before reading";
}

// Five grace times pass, but a list that still matches the pool has no reason to go, so the probe
// is not called even once.
TEST_F(ListRetention, NoProbeWhileTheListMatchesThePool) {
    AskOpen();
    for (int i = 0; i < 5; ++i) {
        now += Session::LIST_GRACE_MS;
        Pool(4);
        session.Step(0, now);
    }
    EXPECT_EQ(probes, 0) << "the lock is looked at only when a list is to go";
    EXPECT_EQ(mem.C().openCount, 1);
}

// ---- what a trade made -----------------------------------------------------------

TEST(BridgePositionRecord, ProfitIsWhatTheTradeMadeOnTheAccount) {
    // The recorded profit is the sum of profit, swap and commission: 120.5 - 3.25 - 7 = 110.25 and
    // -40 + 1.5 - 7 = -45.5. A pending order is recorded with 0 although its commission is -7,
    // because nothing has been traded yet.
    struct Case {
        int type;
        bool history;
        double profit, swap, commission, recorded;
    } cases[] = {
        {0, true, 120.5, -3.25, -7, 110.25},
        {1, false, -40, 1.5, -7, -45.5},
        {2, false, 0, 0, -7, 0},   // pending: no result yet
    };
    for (const Case& c : cases) {
        TerminalOrder o;
        o.type = c.type;
        o.symbol = "EURUSD";
        o.profit = c.profit;
        o.swap = c.swap;
        o.commission = c.commission;
        EXPECT_DOUBLE_EQ(PositionRecord(o, c.history, SymbolRule("*")).posValue6, c.recorded) << c.type;
    }
}

// ---- the advisor core -------------------------------------------------------------

TEST(BridgeAdvisorDeferredLists, AListAnsweredWithAnErrorIsNoEmptyList) {
    for (int32_t code : {TALVIN_CMD_HISTORY, TALVIN_CMD_OPEN}) {
        Blocks mem;
        advisor::FixedHandler handler;
        advisor::Options options;
        // With this option Step takes the command but leaves it open in Deferred(), and
        // AnswerDeferred completes it later.
        options.deferCommands = true;
        advisor::BridgeAdvisor adv(handler, mem.Set(), options);
        mem.Post(code);
        adv.Step(1);
        ASSERT_NE(adv.Deferred(), nullptr);
        advisor::Results r;
        // The results hold an error and no entries. Written as a plain count they would give 0, an
        // empty list; the host has to see -1 for both kinds of list.
        r.outcome = advisor::Outcome::Error(2, "failed");
        adv.AnswerDeferred(r, 2);
        EXPECT_EQ(mem.C().done, 1);
        EXPECT_EQ(code == TALVIN_CMD_OPEN ? mem.C().openCount : mem.C().historyCount, -1);
    }
}

}  // namespace
}  // namespace talvin::mt4
