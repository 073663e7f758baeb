// The terminal side of talvin-bridge.dll on plain memory: the advisor core's
// take/answer split, the session the expert drives (state, quotes, account,
// commands handed over and answered), the broker's symbol names, times,
// texts in 1251, the error descriptions and the history's reasons.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "advisor/fixed_handler.h"
#include "mt4/bridge_core.h"

namespace talvin::mt4 {
namespace {

using advisor::BlockSet;
using advisor::ByteRange;

// Six zeroed heap buffers stand in for the shared blocks, in the order control, bars, history,
// open, account, quotes. The default sizes are multiples of the record sizes: ten bars of 48
// bytes, three positions of 144 in each list, a hundred quotes of 48. The position lists are kept
// this small so that a test can fill one with three records and see the fourth refused.
struct Memory {
    std::array<std::unique_ptr<uint8_t[]>, 6> bytes;
    std::array<size_t, 6> sizes;
    explicit Memory(std::array<size_t, 6> s = {416, 48 * 10, 144 * 3, 144 * 3, 32, 48 * 100}) : sizes(s) {
        // The trailing () zero-fills each buffer. Tests depend on it: no command waits at the
        // start, and a quote record that was not published reads as an empty name.
        for (int i = 0; i < 6; ++i) bytes[i].reset(new uint8_t[sizes[i]]());
    }
    ByteRange R(int i) { return {bytes[i].get(), sizes[i]}; }
    BlockSet Set() { return {R(0), R(1), R(2), R(3), R(4), R(5)}; }
    // The index in each of these views must agree with the place of the same block in Set(); if
    // one moves without the other, a test reads a different block from the one the session writes.
    TalvinControlBlock& C() { return *reinterpret_cast<TalvinControlBlock*>(bytes[0].get()); }
    TalvinBlockBar* Bars() { return reinterpret_cast<TalvinBlockBar*>(bytes[1].get()); }
    TalvinBlockPosition* History() { return reinterpret_cast<TalvinBlockPosition*>(bytes[2].get()); }
    TalvinBlockPosition* Open() { return reinterpret_cast<TalvinBlockPosition*>(bytes[3].get()); }
    TalvinAccount* Account() { return reinterpret_cast<TalvinAccount*>(bytes[4].get()); }
    TalvinBlockQuote* Quotes() { return reinterpret_cast<TalvinBlockQuote*>(bytes[5].get()); }
};

// `done` is cleared before the command goes in, so a 1 read there later can only come from the
// answer to this command and not from an earlier one.
void Post(TalvinControlBlock& c, int32_t code) {
    c.done = 0;
    c.command = code;
}

// The iterators of a u16string stop before its terminator, so a 0 is appended for the converter to
// stop at. The vector is a temporary that lives until the end of the full expression, which makes
// U16(...).data() valid as an argument but not as a pointer kept for later.
std::vector<uint16_t> U16(std::u16string s) {
    std::vector<uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// ---- the advisor core, taken and answered apart ---------------------------

TEST(BridgeAdvisorDeferred, HoldsTheCommandUntilAnsweredAndWritesDoneLast) {
    Memory mem;
    advisor::FixedHandler handler;
    advisor::Options options;
    // With this set, Step takes the code out of the mailbox and keeps it as Deferred() until
    // AnswerDeferred brings the results; otherwise the handler would be the one to supply them.
    options.deferCommands = true;
    advisor::BridgeAdvisor adv(handler, mem.Set(), options);
    std::strcpy(mem.C().symbol, "EURUSD");
    mem.C().timeframe = 60;
    mem.C().barsWanted = 2;
    Post(mem.C(), TALVIN_CMD_BARS);
    adv.Step(5);
    ASSERT_NE(adv.Deferred(), nullptr);
    EXPECT_EQ(adv.Deferred()->symbol, "EURUSD");
    EXPECT_EQ(adv.Deferred()->timeframe, 60);
    EXPECT_EQ(mem.C().command, 0) << "taken: the mailbox is free";
    EXPECT_EQ(mem.C().done, 0) << "not answered yet";
    EXPECT_TRUE(handler.ReceivedCommands().empty()) << "the handler is not asked";
    // A new code is not taken while one waits.
    Post(mem.C(), TALVIN_CMD_OPEN);
    adv.Step(6);
    EXPECT_EQ(mem.C().command, TALVIN_CMD_OPEN);
    EXPECT_EQ(adv.Deferred()->code, TALVIN_CMD_BARS);

    // The results carry two bars and an error together. Both must arrive in the blocks: the bars
    // are written and counted although the outcome is 4073.
    advisor::Results r;
    r.bars.resize(2);
    r.bars[0].barUnixTime = 100;
    r.bars[1].barUnixTime = 200;
    r.outcome = advisor::Outcome::Error(4073, "no history data");
    ASSERT_TRUE(adv.AnswerDeferred(r, 7));
    EXPECT_EQ(mem.C().barCount, 2);
    EXPECT_EQ(mem.Bars()[1].barUnixTime, 200u);
    EXPECT_EQ(mem.C().errorCode, 4073);
    EXPECT_STREQ(mem.C().errorText, "no history data");
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(adv.Deferred(), nullptr);
    EXPECT_FALSE(adv.AnswerDeferred(r, 8)) << "nothing waits any more";
    // The answer freed the single waiting place, so this step takes the TALVIN_CMD_OPEN that has
    // stayed in the mailbox since before step 6.
    adv.Step(9);
    ASSERT_NE(adv.Deferred(), nullptr);
    EXPECT_EQ(adv.Deferred()->code, TALVIN_CMD_OPEN);
}

TEST(BridgeAdvisorDeferred, ErrorFaultAnswersAtOnceWithoutHandingOver) {
    Memory mem;
    advisor::FixedHandler handler;
    advisor::Options options;
    options.deferCommands = true;
    // A configured fault wins over deferCommands: Step writes error 146 and `done` itself, and
    // nothing is left in Deferred() to answer.
    options.faults.error = advisor::Outcome::Error(146, "busy");
    advisor::BridgeAdvisor adv(handler, mem.Set(), options);
    Post(mem.C(), TALVIN_CMD_CLOSE);
    adv.Step(1);
    EXPECT_EQ(adv.Deferred(), nullptr);
    EXPECT_EQ(mem.C().errorCode, 146);
    EXPECT_EQ(mem.C().done, 1);
}

// ---- the session the expert drives --------------------------------------

struct SessionFixture : ::testing::Test {
    Memory mem;
    // The session is built on mem's buffers and does not own them, so mem must stay declared above
    // it: members are constructed in order of declaration and destroyed in reverse.
    Session session{mem.Set(), SymbolRule("*.pro")};
    // Hands in a state and account that give status 0, which needs a balance of at least 1000. The
    // four account figures all differ, so a value written to the wrong field shows up.
    void Healthy(int64_t serverTime = 1704189600) {
        session.SetState(TerminalState::Healthy(), serverTime);
        session.SetAccount(10000, 10050, 200, 9850);
    }
};

TEST_F(SessionFixture, PublishesStatusTimeQuotesAndAccountInBlockForm) {
    Healthy();
    session.SetQuote(0, "EURUSD.pro", 1.1, 1.1001, 1704189599);
    // The lower-case name shows both halves of the mapping: the .pro suffix is dropped and the
    // rest is put in capitals. Slot 2 is filled too, but Step is told of two quotes.
    session.SetQuote(1, "gbpusd.pro", 1.27, 1.2702, 1704189500);
    session.SetQuote(2, "USDJPY.pro", 141, 141.01, 1704189500);
    EXPECT_EQ(session.Step(2, 1), 0);
    EXPECT_EQ(mem.C().status, 0);
    EXPECT_EQ(mem.C().serverTime, 1704189600u);
    EXPECT_STREQ(mem.Quotes()[0].quoteSymbol, "EURUSD");
    EXPECT_STREQ(mem.Quotes()[1].quoteSymbol, "GBPUSD");
    EXPECT_EQ(mem.Quotes()[1].quoteUnixTime, 1704189500u);
    EXPECT_STREQ(mem.Quotes()[2].quoteSymbol, "") << "only the count handed in is published";
    EXPECT_EQ(mem.Account()->accountValue1, 10000);
    EXPECT_EQ(mem.Account()->accountValue4, 9850);
}

TEST_F(SessionFixture, StatusBitsFollowTheTerminalState) {
    // NaN compares false with everything, so a bare `balance < 1000` would let it pass as enough
    // money. The table wants the low-balance bit for it, as for minus infinity.
    const double none = std::nan("");
    struct Case {
        bool terminalTrade, programTrade, expertEnabled, connected, dlls, libraries;
        double balance;
        int32_t status;
    } cases[] = {
        {true, true, true, true, true, true, 1000, 0},
        {false, true, true, true, true, true, 5000, TALVIN_STATUS_TRADE_DISABLED},
        {true, false, true, true, true, true, 5000, TALVIN_STATUS_TRADE_DISABLED},
        {true, true, false, true, true, true, 5000, TALVIN_STATUS_TRADE_DISABLED},
        {true, true, true, false, true, true, 5000, TALVIN_STATUS_NO_SERVER},
        {true, true, true, true, false, true, 5000, TALVIN_STATUS_DLL_DISABLED},
        {true, true, true, true, true, true, 999.99, TALVIN_STATUS_LOW_BALANCE},
        {true, true, true, true, true, true, none, TALVIN_STATUS_LOW_BALANCE},
        {true, true, true, true, true, true, -HUGE_VAL, TALVIN_STATUS_LOW_BALANCE},
        {true, true, true, true, true, false, 5000, TALVIN_STATUS_LIBRARY_DENIED},
        {false, true, true, false, true, true, 0, 1 | 2 | 8},
    };
    // One session runs through all rows, so each step must replace the status word and not add
    // bits to the last one. The limit itself is enough: 1000 gives 0, 999.99 gives the low-balance
    // bit. The last row combines three causes, 1 | 2 | 8 = 11.
    for (const Case& c : cases) {
        const TerminalState state{c.terminalTrade, c.programTrade, c.expertEnabled,
                                  c.connected,     c.dlls,         c.libraries};
        session.SetState(state, 5);
        session.SetAccount(c.balance, c.balance, 0, c.balance);
        session.Step(0, 1);
        EXPECT_EQ(mem.C().status, c.status) << "balance " << c.balance;
        EXPECT_EQ(StatusWord(state, c.balance), c.status);
    }
}

TEST_F(SessionFixture, NewOrderIsHandedOverWithTheTerminalsSymbol) {
    Healthy();
    std::strcpy(mem.C().symbol, "EURUSD");
    mem.C().intParam = 109500;
    mem.C().realParam1 = 0.2f;
    mem.C().realParam2 = 1.09f;
    mem.C().randomTag = 123456;
    // The order type is added to the base code: the base is 6, so type 2, a buy limit, is handed
    // over as 8.
    Post(mem.C(), TALVIN_CMD_NEW_BASE + 2);
    EXPECT_EQ(session.Step(0, 1), 8);
    // The comparison ignores case but not the affix: EURUSD.ecn is the same pair under another
    // suffix and must not match.
    EXPECT_TRUE(session.SymbolIs("EURUSD.pro"));
    EXPECT_TRUE(session.SymbolIs("eurusd.pro"));
    EXPECT_FALSE(session.SymbolIs("EURUSD.ecn"));
    EXPECT_FALSE(session.SymbolIs("GBPUSD.pro"));
    // Int and Real pick control block fields by number. Across these tests Int(1) is the
    // timeframe, 2 the bars wanted, 3 intParam, 4 posNumber and 5 randomTag. Here 109500 is the
    // price in points, 1.09500 at five digits.
    EXPECT_EQ(session.Int(3), 109500);
    EXPECT_EQ(session.Int(5), 123456);
    // The value goes in as a float and comes out widened, so it equals 0.2f and not 0.2, about
    // 0.200000003. An expert has to round it before using it as lots or a price.
    EXPECT_DOUBLE_EQ(session.Real(1), static_cast<double>(0.2f));
    EXPECT_DOUBLE_EQ(session.Real(2), static_cast<double>(1.09f));
    // The counts are set after the step, as if both lists had been read, so that the -1 below can
    // only come from the answer to the trade.
    mem.C().historyCount = 3;
    mem.C().openCount = 3;
    EXPECT_TRUE(session.Answer(0, "ticket 7", 3));
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(mem.C().errorCode, 0);
    EXPECT_STREQ(mem.C().errorText, "ticket 7");
    EXPECT_EQ(mem.C().openCount, -1) << "a trade makes the lists stale";
    EXPECT_EQ(mem.C().historyCount, -1);
    EXPECT_EQ(session.Code(), 0);
}

TEST_F(SessionFixture, RefusedOrderCarriesTheDescriptionAndTheNote) {
    Healthy();
    // Zero is a valid count of an empty list, distinct from the -1 that marks a list to be asked
    // for again, so the check at the end can tell whether the failed close touched it.
    mem.C().openCount = 0;
    Post(mem.C(), TALVIN_CMD_CLOSE);
    mem.C().posNumber = 77;
    ASSERT_EQ(session.Step(0, 1), TALVIN_CMD_CLOSE);
    EXPECT_EQ(session.Int(4), 77);
    session.Answer(4108, "OrderClose 77", 2);
    EXPECT_EQ(mem.C().errorCode, 4108);
    EXPECT_STREQ(mem.C().errorText, "invalid ticket: OrderClose 77");
    EXPECT_EQ(mem.C().openCount, 0) << "lists stay as they were after a failed trade";
}

// Step answers such a trade itself and returns 0. A missing connection is judged before the trade
// switches: the last row has every switch off as well and still gets 6, not 133. With a
// connection, the text tells which of the three switches is off.
TEST_F(SessionFixture, TradesWhileTradingIsForbiddenNeverReachTheExpert) {
    struct Case {
        TerminalState state;
        int32_t code;
        const char* text;
    } cases[] = {{{false, true, true, true, true, true}, 133, "trade is disabled: automated trading is not allowed (the terminal's"},
                 {{true, false, true, true, true, true}, 133, "trade is disabled: automated trading is not allowed (the expert's"},
                 {{true, true, false, true, true, true}, 133, "trade is disabled: automated trading is not allowed (the AutoTrading"},
                 {{true, true, true, false, true, true}, 6, "no connection with trade server"},
                 {{false, false, false, false, true, true}, 6, "no connection with trade server"}};
    uint64_t now = 1;
    for (const Case& c : cases) {
        session.SetState(c.state, 5);
        session.SetAccount(5000, 5000, 0, 5000);
        Post(mem.C(), TALVIN_CMD_NEW_BASE);
        EXPECT_EQ(session.Step(0, now++), 0);
        EXPECT_EQ(mem.C().errorCode, c.code);
        // rfind with position 0 tests only for a prefix, so the table holds just the start of each
        // text, up to the words that tell the switches apart.
        EXPECT_EQ(std::string(mem.C().errorText).rfind(c.text, 0), 0u) << mem.C().errorText;
        EXPECT_EQ(mem.C().done, 1);
        // Data still flows.
        Post(mem.C(), TALVIN_CMD_OPEN);
        EXPECT_EQ(session.Step(0, now++), TALVIN_CMD_OPEN);
        session.Answer(0, "", now++);
    }
}

TEST_F(SessionFixture, PositionListsLeaveOutBalanceRecordsAndStopAtTheBlock) {
    Healthy();
    Post(mem.C(), TALVIN_CMD_HISTORY);
    ASSERT_EQ(session.Step(0, 1), TALVIN_CMD_HISTORY);
    // The balance record comes first on purpose: if it took a slot, the third trade below would no
    // longer fit in the block.
    TerminalOrder balance;
    balance.type = 6;
    balance.ticket = 1;
    balance.comment = "Deposit";
    EXPECT_FALSE(session.AddPosition(balance));
    TerminalOrder o;
    o.symbol = "EURUSD.pro";
    o.type = 0;
    o.tag = 222222;
    o.openTime = 1704100000;
    o.closeTime = 1704180000;
    o.lots = 0.1;
    o.openPrice = 1.1;
    o.price = 1.2;
    o.profit = 1000;
    // Each comment yields a different close reason in posWord2: [sl] gives 1, [tp] gives 2 and "to
    // #9" gives 5.
    const char* comments[] = {"[sl]", "[tp]", "to #9"};
    for (int i = 0; i < 3; ++i) {
        o.ticket = 10 + i;
        o.comment = comments[i];
        EXPECT_TRUE(session.AddPosition(o));
    }
    // A refused record does not spoil the list: the answer still publishes the three already
    // added.
    o.ticket = 20;
    EXPECT_FALSE(session.AddPosition(o)) << "the block holds three";
    session.Answer(0, "", 2);
    EXPECT_EQ(mem.C().historyCount, 3);
    const TalvinBlockPosition& r = mem.History()[0];
    EXPECT_EQ(r.posNumber1, 10);
    EXPECT_STREQ(r.posText, "EURUSD");
    EXPECT_EQ(r.posWord2, 1);
    EXPECT_EQ(mem.History()[1].posWord2, 2);
    EXPECT_EQ(mem.History()[2].posWord2, 5);
    EXPECT_EQ(r.posNumber2, 222222);
    EXPECT_EQ(r.posUnixTime1, 1704100000u);
    EXPECT_EQ(r.posUnixTime2, 1704180000u);
    EXPECT_EQ(r.posValue6, 1000);
}

TEST_F(SessionFixture, OpenListRecordHasNoCloseTimeAndPendingNoProfit) {
    Healthy();
    Post(mem.C(), TALVIN_CMD_OPEN);
    ASSERT_EQ(session.Step(0, 1), TALVIN_CMD_OPEN);
    TerminalOrder o;
    o.ticket = 5;
    o.symbol = "EURUSD.pro";
    o.type = 2;
    // A close time and a profit are handed in although a pending order has neither, so the zeros
    // checked below must come from the session clearing them. The reason stays 0 as well, where
    // the history gives a pending type one such as 3.
    o.closeTime = 99;
    o.profit = 3;
    EXPECT_TRUE(session.AddPosition(o));
    session.Answer(0, "", 2);
    EXPECT_EQ(mem.C().openCount, 1);
    EXPECT_EQ(mem.Open()[0].posUnixTime2, 0u);
    EXPECT_EQ(mem.Open()[0].posValue6, 0);
    EXPECT_EQ(mem.Open()[0].posWord2, 0);
}

TEST_F(SessionFixture, AccountCommandIsAnsweredFromWhatTheExpertHandedIn) {
    Healthy();
    // Wiped after Healthy() has handed the figures in, so that the 10050 read below must have been
    // written by this step.
    std::memset(mem.Account(), 0, sizeof(TalvinAccount));
    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    EXPECT_EQ(session.Step(0, 1), 0) << "answered without the expert";
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(mem.Account()->accountValue2, 10050);
}

TEST_F(SessionFixture, BarsGoInOldestFirstAsHanded) {
    Healthy();
    std::strcpy(mem.C().symbol, "EURUSD");
    mem.C().timeframe = 60;
    mem.C().barsWanted = 3;
    Post(mem.C(), TALVIN_CMD_BARS);
    ASSERT_EQ(session.Step(0, 1), TALVIN_CMD_BARS);
    EXPECT_EQ(session.Int(1), 60);
    EXPECT_EQ(session.Int(2), 3);
    // Times run 3600, 7200, 10800 and extras 10, 11, 12. The session keeps the order of the calls,
    // so record 2 holds extra 12; handing bars in oldest first is the caller's part.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(session.AddBar(3600 * (i + 1), 1, 2, 0.5, 1.5, 10 + i));
    session.Answer(0, "", 2);
    EXPECT_EQ(mem.C().barCount, 3);
    EXPECT_EQ(mem.Bars()[0].barUnixTime, 3600u);
    EXPECT_EQ(mem.Bars()[2].barExtra, 12);
    EXPECT_EQ(mem.Bars()[2].barValue4, 1.5);
    EXPECT_FALSE(session.AddBar(1, 1, 1, 1, 1, 1)) << "no command waits";
}

TEST_F(SessionFixture, LeavingWritesNoAdvisorAndStopsPublishing) {
    Healthy();
    session.Step(0, 1);
    EXPECT_EQ(mem.C().status, 0);
    // After Leave the session no longer takes commands: the code posted next stays in the mailbox
    // and Step returns 0, with the status telling the library that no advisor is there.
    session.Leave(2);
    EXPECT_EQ(mem.C().status, TALVIN_STATUS_NO_ADVISOR);
    Post(mem.C(), TALVIN_CMD_OPEN);
    EXPECT_EQ(session.Step(0, 2), 0);
    EXPECT_EQ(mem.C().command, TALVIN_CMD_OPEN) << "nobody takes it";
}

// ---- the portable pieces -------------------------------------------------

TEST(BridgeSymbolRule, MapsBrokerNamesBothWays) {
    // The star stands for the block's name and the text around it for what the broker adds.
    // ToBlock strips that text and puts the rest in capitals. A name without the affix passes
    // through, and .pro alone is kept whole, since stripping it would leave no name.
    struct Case {
        const char* rule;
        const char* terminal;
        const char* block;
    } cases[] = {
        {"*", "EURUSD", "EURUSD"},         {"*", "eurusd", "EURUSD"},
        {"*.pro", "EURUSD.pro", "EURUSD"}, {"*.pro", "EURUSD", "EURUSD"},
        {"m*", "mGBPUSD", "GBPUSD"},       {"*m", "USDJPYm", "USDJPY"},
        {"fx.*_i", "fx.GOLD_i", "GOLD"},   {"*.pro", ".pro", ".PRO"},
    };
    for (const Case& c : cases) {
        SymbolRule rule(c.rule);
        ASSERT_TRUE(rule.Valid()) << c.rule;
        EXPECT_EQ(rule.ToBlock(c.terminal), c.block) << c.rule << " " << c.terminal;
        EXPECT_TRUE(rule.Denotes(c.terminal, c.block));
    }
    EXPECT_EQ(SymbolRule("*.pro").ToTerminal("EURUSD"), "EURUSD.pro");
    EXPECT_EQ(SymbolRule("m*").ToTerminal("EURUSD"), "mEURUSD");
    EXPECT_FALSE(SymbolRule("").Valid());
    EXPECT_FALSE(SymbolRule("**").Valid());
    EXPECT_FALSE(SymbolRule("*").Denotes("EURUSD", ""));
}

// A block time is 32 bits unsigned. Whatever does not fit becomes 0 instead of wrapping: a plain
// cast would turn -1 into 4294967295. That value is the last that fits, and 2147483648, beyond the
// signed range, must come through unchanged.
TEST(BridgeTimes, DatetimeToBlockTime) {
    struct Case {
        int64_t in;
        uint32_t out;
    } cases[] = {{0, 0},
                 {1704189600, 1704189600u},
                 {-1, 0},
                 {4294967295LL, 4294967295u},
                 {4294967296LL, 0},
                 {2147483648LL, 2147483648u}};
    for (const Case& c : cases) EXPECT_EQ(BlockTime(c.in), c.out) << c.in;
}

TEST(BridgeTexts, Utf16To1251) {
    EXPECT_EQ(Utf16To1251(U16(u"invalid ticket").data()), "invalid ticket");
    // The main Cyrillic letters, U+0410 to U+044F, lie in 1251 as one run from 0xC0, so U+041E
    // becomes 0xCE. The four characters of the next check lie outside that run and need a mapping
    // of their own.
    EXPECT_EQ(Utf16To1251(U16(u"\u041e\u0448\u0438\u0431\u043a\u0430").data()), "\xCE\xF8\xE8\xE1\xEA\xE0");
    EXPECT_EQ(Utf16To1251(U16(u"\u0401\u0451\u2116\u20ac").data()), "\xA8\xB8\xB9\x88");
    // A character that 1251 lacks becomes one question mark, and the text after it is kept.
    EXPECT_EQ(Utf16To1251(U16(u"\u4e2d x").data()), "? x");
    EXPECT_EQ(Utf16To1251(U16(u"\U0001F600!").data()), "?!") << "a surrogate pair is one character";
    EXPECT_EQ(Utf16To1251(nullptr), "");
    EXPECT_EQ(Utf16To1251(U16(u"abcdef").data(), 3), "abc");
}

TEST(BridgeTexts, ErrorDescriptionsAndAnswerText) {
    struct Case {
        int32_t code;
        const char* text;
    } cases[] = {{1, "no error returned, but the result is unknown"},
                 {3, "invalid trade parameters"},
                 {6, "no connection with trade server"},
                 {129, "invalid price"},
                 {130, "invalid stops"},
                 {131, "invalid trade volume"},
                 {133, "trade is disabled"},
                 {134, "not enough money"},
                 {138, "requote"},
                 {146, "trade context is busy"},
                 {4051, "invalid function parameter value"},
                 {4073, "no history data"},
                 {4106, "unknown symbol"},
                 {4108, "invalid ticket"},
                 {4109, "trade is not allowed in the expert properties"}};
    for (const Case& c : cases) {
        ASSERT_NE(TradeErrorDescription(c.code), nullptr) << c.code;
        EXPECT_STREQ(TradeErrorDescription(c.code), c.text);
        EXPECT_EQ(AnswerText(c.code, ""), c.text);
    }
    EXPECT_EQ(TradeErrorDescription(12345), nullptr);
    // A code without a description still reaches the library, as its number in front of the note.
    // Code 0 adds nothing, and an overlong text is cut to 299 characters.
    EXPECT_EQ(AnswerText(12345, "x"), "error 12345: x");
    EXPECT_EQ(AnswerText(0, "ticket 5"), "ticket 5");
    EXPECT_EQ(AnswerText(131, std::string(400, 'x')).size(), 299u);
}

// The marker may stand anywhere in the comment and in either case, as in "tag [SL]". Direction
// matters: "to #" gives 5, while "from #" gives 0. Pending types 2 to 5 give 3, unless the comment
// says the order was cancelled, which gives 6.
TEST(BridgeHistory, ReasonFromTypeAndComment) {
    struct Case {
        int type;
        const char* comment;
        int reason;
    } cases[] = {{0, "", 0},          {1, "my order", 0},   {0, "[sl]", 1},        {1, "tag [SL]", 1},
                 {0, "[tp]", 2},      {0, "so: 45.2%/100/90", 4}, {1, "to #1234", 5}, {0, "from #12", 0},
                 {2, "", 3},          {5, "deleted", 3},    {4, "cancelled: no money", 6}};
    for (const Case& c : cases) EXPECT_EQ(HistoryReason(c.type, c.comment), c.reason) << c.comment;
    for (int t = 0; t <= 5; ++t) EXPECT_TRUE(IsTradeRecordType(t));
    EXPECT_FALSE(IsTradeRecordType(6));
    EXPECT_FALSE(IsTradeRecordType(7));
}

// The buffers in Memory are sized by these numbers, so a record that grows would change how many
// fit in a block and shift every record after the first.
TEST(BridgeLayout, RecordSizesTheDllWrites) {
    EXPECT_EQ(sizeof(TalvinBlockPosition), 144u);
    EXPECT_EQ(sizeof(TalvinBlockBar), 48u);
    EXPECT_EQ(sizeof(TalvinBlockQuote), 48u);
    EXPECT_EQ(sizeof(TalvinAccount), 32u);
    TerminalOrder o;
    // The suffix goes before the cut: without .pro 19 letters remain, and the first 15 of them are
    // kept.
    o.symbol = "AVERYLONGSYMBOLNAME.pro";
    TalvinBlockPosition r = PositionRecord(o, false, SymbolRule("*.pro"));
    EXPECT_EQ(std::string(r.posText), "AVERYLONGSYMBOL") << "cut to 15 and a NUL";
}

}  // namespace
}  // namespace talvin::mt4
