// The reference bridge advisor on plain memory: the mailbox hand-over, the
// results of each command, the fault modes, and blocks too small for their
// layout (every block is allocated at exactly its size, so AddressSanitizer
// catches any store past it).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "advisor/bridge_advisor.h"
#include "advisor/fixed_handler.h"

namespace talvin::advisor {
namespace {

// The enumerators index Memory's two arrays, so the sizes a test passes to Memory are in this
// order: control, bars, history, open, account, quotes.
enum Which { CONTROL, BARS, HISTORY, OPEN, ACCOUNT, QUOTES };

// Owns six separate heap blocks that stand in for the shared ones. Each test keeps it alive longer
// than the advisor that works on it, because the advisor is given plain ranges into these
// allocations and not copies.
struct Memory {
    std::array<std::unique_ptr<uint8_t[]>, 6> bytes;
    std::array<size_t, 6> sizes;

    explicit Memory(std::array<size_t, 6> s = {4096, 48 * 1000, 144 * 100, 144 * 100, 4096, 4800})
        : sizes(s) {
        // The trailing parentheses zero each block, so a field still 0 after a step was either
        // never written or written as 0. A size of 0 allocates nothing and leaves a null pointer,
        // which is how a test leaves a block out.
        for (int i = 0; i < 6; ++i) {
            if (sizes[i] > 0) bytes[i].reset(new uint8_t[sizes[i]]());
        }
    }
    ByteRange Range(Which w) { return {bytes[w].get(), sizes[w]}; }
    BlockSet Set() {
        return {Range(CONTROL), Range(BARS), Range(HISTORY),
                Range(OPEN),    Range(ACCOUNT), Range(QUOTES)};
    }
    // The cast gives a view of the whole structure, so it suits tests whose control block has full
    // size. The test with short control blocks goes through byte offsets instead.
    TalvinControlBlock& C() { return *reinterpret_cast<TalvinControlBlock*>(bytes[CONTROL].get()); }
    template <typename T>
    T* As(Which w) { return reinterpret_cast<T*>(bytes[w].get()); }
};

// What the library does to post: parameters, then done 0, then the code.
void Post(TalvinControlBlock& c, int32_t code) {
    // The order matters to a reader of the mailbox: once the code is visible, done already reads
    // 0, so a 1 left from the previous command cannot pass for the new answer.
    c.done = 0;
    c.command = code;
}

// The ticket ends up in posNumber1, which the tests read back to tell records apart. It is also
// added to the time, so Position(3) carries 1700000003.
TalvinBlockPosition Position(int32_t ticket) {
    return FixedHandler::MakePosition(ticket, "EURUSD", 1, 0.5, 1700000000u + ticket, 1.1);
}

// GoogleTest builds a new fixture for each test, so no block contents or handler settings carry
// over. The advisor is built in the test body because its options and the handler's data differ,
// and it sees handler changes made after its construction.
struct AdvisorFixture : ::testing::Test {
    Memory mem;
    FixedHandler handler;
};

// ---- hand-over ------------------------------------------------------------

TEST_F(AdvisorFixture, TakesResetsCommandAndSetsDoneOnlyAfterTheResults) {
    handler.openPositions = {Position(1), Position(2), Position(3)};
    BridgeAdvisor advisor(handler, mem.Set());
    // The memory started as zeros, so the -1 was written by the constructor. It differs from 0,
    // which is the count of a list that was fetched and is empty.
    EXPECT_EQ(mem.C().openCount, -1) << "a new advisor has no lists";

    // The expectations in the callback would pass unnoticed if it were never called; this flag,
    // asserted after the step, proves that it ran.
    bool inspected = false;
    handler.onCommand = [&](const FixedHandler::Received&) {
        // While the terminal works: mailbox already free, not yet finished,
        // nothing of the answer written.
        EXPECT_EQ(mem.C().command, 0);
        EXPECT_EQ(mem.C().done, 0);
        EXPECT_EQ(mem.C().openCount, -1);
        EXPECT_EQ(mem.C().errorCode, 77);
        inspected = true;
    };
    // 77 and the old text are planted so that the callback can see that the error fields are still
    // untouched during the work, and the checks after the step can see that success clears both.
    mem.C().errorCode = 77;
    std::strcpy(mem.C().errorText, "old text");
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(10);

    ASSERT_TRUE(inspected);
    EXPECT_EQ(mem.C().command, 0);
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(mem.C().errorCode, 0);
    EXPECT_STREQ(mem.C().errorText, "");
    EXPECT_EQ(mem.C().openCount, 3);
    EXPECT_EQ(mem.As<TalvinBlockPosition>(OPEN)[2].posNumber1, 3);
    EXPECT_EQ(advisor.CommandsTaken(), 1u);
    EXPECT_EQ(advisor.CommandsAnswered(), 1u);

    // Nothing is posted: further steps answer nothing.
    mem.C().done = 0;
    // With done back at 0 and the command field empty, a step that wrongly answered again would
    // show up as done 1 or as a second received command.
    advisor.Step(11);
    EXPECT_EQ(mem.C().done, 0);
    EXPECT_EQ(handler.ReceivedCommands().size(), 1u);
}

TEST_F(AdvisorFixture, WritesTheResultsOfEachListCommand) {
    handler.history = {Position(10), Position(11)};
    handler.openPositions = {Position(20)};
    handler.account = {1000.5, 1010.25, 20.0, 990.25};
    handler.bars["EURUSD"] = {FixedHandler::MakeBar(100, 1, 2, 0.5, 1.5, 7),
                              FixedHandler::MakeBar(160, 1.5, 2.5, 1, 2, 8)};
    BridgeAdvisor advisor(handler, mem.Set());

    Post(mem.C(), TALVIN_CMD_HISTORY);
    advisor.Step(1);
    EXPECT_EQ(mem.C().historyCount, 2);
    EXPECT_EQ(mem.As<TalvinBlockPosition>(HISTORY)[1].posNumber1, 11);
    EXPECT_STREQ(mem.As<TalvinBlockPosition>(HISTORY)[1].posText, "EURUSD");

    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(2);
    EXPECT_EQ(mem.C().openCount, 1);
    // The count from the earlier history command must survive, since a list command updates its
    // own count and leaves the other list's alone.
    EXPECT_EQ(mem.C().historyCount, 2);

    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    advisor.Step(3);
    // The 32 bytes are the four doubles of the account record, compared as raw memory, so their
    // order in the block is checked as well as their values.
    EXPECT_EQ(0, std::memcmp(mem.bytes[ACCOUNT].get(), &handler.account, 32));

    std::strcpy(mem.C().symbol, "EURUSD");
    // More bars are asked for than the series holds, so barCount reports the 2 delivered and not
    // the 10 wanted.
    mem.C().barsWanted = 10;
    Post(mem.C(), TALVIN_CMD_BARS);
    advisor.Step(4);
    EXPECT_EQ(mem.C().barCount, 2);
    EXPECT_EQ(mem.As<TalvinBlockBar>(BARS)[1].barUnixTime, 160u);
    EXPECT_EQ(mem.As<TalvinBlockBar>(BARS)[1].barExtra, 8);
    EXPECT_EQ(mem.C().done, 1);
}

// Each code reads its own parameters and no others: the control block holds
// leftovers of earlier commands in every field.
TEST_F(AdvisorFixture, ReadsOnlyTheParametersOfTheCode) {
    struct Case {
        int32_t code;
        FixedHandler::Received want;
    };
    // Builds the record the handler is expected to receive. A parameter that the code does not use
    // is given as 0 or an empty string, although the mailbox holds a nonzero leftover for it.
    auto with = [](int32_t code, const char* symbol, int32_t tf, int32_t bw, int32_t type,
                   int32_t ip, int32_t pn, double r1, double r2, double r3, int32_t tag) {
        FixedHandler::Received r;
        r.command = code;
        r.symbol = symbol;
        r.timeframe = tf;
        r.barsWanted = bw;
        r.type = type;
        r.intParam = ip;
        r.posNumber = pn;
        r.realParam1 = r1;
        r.realParam2 = r2;
        r.realParam3 = r3;
        r.randomTag = tag;
        return r;
    };
    // The order type is not posted as a parameter of its own; it follows from the code. Code 6 is
    // expected to give type 0 and code 11 type 5, with otherwise equal parameters.
    const Case cases[] = {
        {1, with(1, "", 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {2, with(2, "", 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {3, with(3, "", 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {5, with(5, "GBPJPY", 60, 500, 0, 0, 0, 0, 0, 0, 0)},
        {6, with(6, "GBPJPY", 0, 0, 0, 3, 0, 0.5, 1.25, 1.5, 123456)},
        {11, with(11, "GBPJPY", 0, 0, 5, 3, 0, 0.5, 1.25, 1.5, 123456)},
        {12, with(12, "", 0, 0, 0, 0, 4242, 0.5, 1.25, 1.5, 0)},
        {13, with(13, "", 0, 0, 0, 3, 4242, 0.5, 0, 0, 0)},
        {14, with(14, "", 0, 0, 0, 0, 4242, 0, 0, 0, 0)},
        {15, with(15, "", 0, 0, 0, 0, 4242, 0, 0, 0, 0)},
        {4, with(4, "", 0, 0, 0, 0, 0, 0, 0, 0, 0)},
    };
    // An empty series makes the symbol known to the handler. Without the entry, the bars command
    // would take the unknown symbol path.
    handler.bars["GBPJPY"] = {};
    handler.outcomes[4] = Outcome::Ok();
    BridgeAdvisor advisor(handler, mem.Set());
    uint64_t now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TalvinControlBlock& cb = mem.C();
        std::strcpy(cb.symbol, "GBPJPY");
        cb.timeframe = 60;
        cb.barsWanted = 500;
        cb.intParam = 3;
        cb.posNumber = 4242;
        cb.realParam1 = 0.5;
        cb.realParam2 = 1.25;
        cb.realParam3 = 1.5;
        cb.randomTag = 123456;
        // Drops what earlier rounds recorded, so that entry 0 below belongs to this code and the
        // size check can demand exactly one.
        handler.ClearReceived();
        Post(cb, c.code);
        advisor.Step(++now);
        // A fatal assertion, because the next line takes entry 0 and must not run on an empty
        // list.
        ASSERT_EQ(handler.ReceivedCommands().size(), 1u);
        const auto& got = handler.ReceivedCommands()[0];
        EXPECT_EQ(got.command, c.want.command);
        EXPECT_EQ(got.symbol, c.want.symbol);
        EXPECT_EQ(got.timeframe, c.want.timeframe);
        EXPECT_EQ(got.barsWanted, c.want.barsWanted);
        EXPECT_EQ(got.type, c.want.type);
        EXPECT_EQ(got.intParam, c.want.intParam);
        EXPECT_EQ(got.posNumber, c.want.posNumber);
        EXPECT_EQ(got.realParam1, c.want.realParam1);
        EXPECT_EQ(got.realParam2, c.want.realParam2);
        EXPECT_EQ(got.realParam3, c.want.realParam3);
        EXPECT_EQ(got.randomTag, c.want.randomTag);
        EXPECT_EQ(advisor.LastCommand().code, c.code);
        EXPECT_EQ(cb.done, 1);
        EXPECT_EQ(cb.command, 0);
    }
}

// The field is filled to its last byte, so no terminator stops the read. The advisor has to stop
// at the field's 32 bytes; going on would pull the neighbouring fields into the name and make it
// longer than the expected 32 letters.
TEST_F(AdvisorFixture, SymbolWithoutNulIsTakenWholeAndNotReadPast) {
    BridgeAdvisor advisor(handler, mem.Set());
    std::memset(mem.C().symbol, 'A', sizeof mem.C().symbol);
    Post(mem.C(), 6);
    advisor.Step(1);
    ASSERT_EQ(handler.ReceivedCommands().size(), 1u);
    EXPECT_EQ(handler.ReceivedCommands()[0].symbol, std::string(32, 'A'));
}

// No outcome is configured for code 4, so the handler's default answer applies. The mailbox is
// still released and done set, so a caller does not wait in vain, and the text must contain the
// digit of the refused code.
TEST_F(AdvisorFixture, UnknownCodeIsAnsweredWithAnError) {
    BridgeAdvisor advisor(handler, mem.Set());
    Post(mem.C(), 4);
    advisor.Step(1);
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(mem.C().command, 0);
    EXPECT_NE(mem.C().errorCode, 0);
    EXPECT_NE(std::string(mem.C().errorText).find('4'), std::string::npos);
}

// An error outcome and the data delivered with it are independent: the open list is written and
// counted although the code is 133. The close that follows shows one error replacing another.
TEST_F(AdvisorFixture, HandlerErrorIsReportedAndItsDataStillWritten) {
    handler.openPositions = {Position(5)};
    handler.outcomes[TALVIN_CMD_OPEN] = Outcome::Error(133, "trade is disabled");
    handler.outcomes[TALVIN_CMD_CLOSE] = Outcome::Error(4108, "invalid ticket");
    BridgeAdvisor advisor(handler, mem.Set());
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(1);
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(mem.C().errorCode, 133);
    EXPECT_STREQ(mem.C().errorText, "trade is disabled");
    EXPECT_EQ(mem.C().openCount, 1);

    mem.C().posNumber = 99;
    Post(mem.C(), TALVIN_CMD_CLOSE);
    advisor.Step(2);
    EXPECT_EQ(mem.C().errorCode, 4108);
    EXPECT_STREQ(mem.C().errorText, "invalid ticket");

    // A later success clears the code and the text.
    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    advisor.Step(3);
    EXPECT_EQ(mem.C().errorCode, 0);
    EXPECT_STREQ(mem.C().errorText, "");
}

TEST_F(AdvisorFixture, AccountErrorWithoutValuesLeavesTheBlockAlone) {
    // Returns an error and leaves its output argument alone, unlike the fixed handler, so the
    // advisor has no values to pass on.
    struct KeepsAccount : FixedHandler {
        Outcome AccountValues(TalvinAccount&) override { return Outcome::Error(6, "no connection"); }
    } failing;
    BridgeAdvisor advisor(failing, mem.Set());
    // Nonzero values are put in the block first; in a zeroed block, a wrongly written empty record
    // would go unnoticed.
    TalvinAccount before{5.0, 6.0, 7.0, 8.0};
    std::memcpy(mem.bytes[ACCOUNT].get(), &before, sizeof before);
    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    advisor.Step(1);
    EXPECT_EQ(0, std::memcmp(mem.bytes[ACCOUNT].get(), &before, sizeof before));
    EXPECT_EQ(mem.C().errorCode, 6);
}

// ---- errorText --------------------------------------------------------------

TEST_F(AdvisorFixture, ErrorTextIsCutAt299AndSentByteForByte) {
    struct Case {
        std::string text;
        std::string want;
    };
    const std::string blanks = " \t\x01 words \x1f\r\n ";
    const std::string cyrillic = "\xCE\xF8\xE8\xE1\xEA\xE0";  // "Error" in Russian, cp1251
    const Case cases[] = {
        {std::string(299, 'x'), std::string(299, 'x')},
        {std::string(300, 'y'), std::string(299, 'y')},
        {std::string(1000, 'z'), std::string(299, 'z')},
        {blanks, blanks},
        {cyrillic, cyrillic},
        {"", ""},
    };
    BridgeAdvisor advisor(handler, mem.Set());
    uint64_t now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        // With the field full of filler, the terminator found later must have been written by the
        // advisor. This matters most for the empty text, which has to store a NUL at position 0.
        std::memset(mem.C().errorText, '#', sizeof mem.C().errorText);
        handler.outcomes[TALVIN_CMD_DELETE] = Outcome::Error(5, c.text);
        Post(mem.C(), TALVIN_CMD_DELETE);
        advisor.Step(++now);
        EXPECT_EQ(std::string(mem.C().errorText), c.want);
        EXPECT_EQ(mem.C().errorText[c.want.size()], '\0');
        EXPECT_EQ(mem.C().errorCode, 5);
    }
}

// ---- market data --------------------------------------------------------------

TEST_F(AdvisorFixture, KeepsStatusServerTimeAndQuotesCurrentOnEveryStep) {
    handler.status = TALVIN_STATUS_TRADE_DISABLED | TALVIN_STATUS_LOW_BALANCE;
    handler.serverTime = 1700000000;
    // The step time is in milliseconds and is added to the server time as whole seconds: step 2500
    // gives 1700000000 + 2 and step 4000 gives 1700000000 + 4.
    handler.serverTimeFollowsClock = true;
    handler.quotes = {{"EURUSD", 1.1, 1.2, 1700000001},
                      {std::string(25, 'Q'), 2.0, 3.0, 5},
                      {"USDJPY", 150.0, 150.5, 7}};
    BridgeAdvisor advisor(handler, mem.Set());
    // Leftovers from an earlier, longer list must not stay visible.
    std::memset(mem.bytes[QUOTES].get(), 0xAB, mem.sizes[QUOTES]);
    advisor.Step(2500);

    EXPECT_EQ(mem.C().status, 9);
    EXPECT_EQ(mem.C().serverTime, 1700000002u);
    auto* q = mem.As<TalvinBlockQuote>(QUOTES);
    EXPECT_STREQ(q[0].quoteSymbol, "EURUSD");
    EXPECT_EQ(q[0].quoteValue1, 1.1);
    EXPECT_EQ(q[0].quoteValue2, 1.2);
    EXPECT_EQ(q[0].quoteUnixTime, 1700000001u);
    EXPECT_EQ(std::string(q[1].quoteSymbol), std::string(19, 'Q'));
    EXPECT_STREQ(q[2].quoteSymbol, "USDJPY");
    // The list has three quotes, so records 3 to 99 must be blanked. Otherwise the 0xAB filler, or
    // in use an older quote, would still read as an entry.
    for (int i = 3; i < 100; ++i) {
        EXPECT_EQ(q[i].quoteSymbol[0], '\0') << i;
        EXPECT_EQ(q[i].quoteValue2, 0.0) << i;
    }

    // No command is posted here; a plain step has to carry the changed status, time and quote into
    // the blocks.
    handler.status = 0;
    handler.quotes[0].ask = 1.3;
    advisor.Step(4000);
    EXPECT_EQ(mem.C().status, 0);
    EXPECT_EQ(mem.C().serverTime, 1700000004u);
    EXPECT_EQ(q[0].quoteValue2, 1.3);
}

TEST_F(AdvisorFixture, MarketFieldsCanBeLeftToTheTest) {
    handler.status = 4;
    handler.serverTime = 99;
    handler.quotes = {{"EURUSD", 1, 2, 3}};
    Options o;
    o.writeStatus = o.writeServerTime = o.writeQuotes = false;
    // With this off the constructor leaves the counts alone, so openCount stays at the 0 of the
    // fresh memory where it would otherwise become -1.
    o.initializeCounts = false;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    mem.C().status = 16;
    advisor.Step(1);
    EXPECT_EQ(mem.C().status, 16);
    EXPECT_EQ(mem.C().serverTime, 0u);
    EXPECT_EQ(mem.C().openCount, 0);
    EXPECT_EQ(mem.As<TalvinBlockQuote>(QUOTES)[0].quoteSymbol[0], '\0');
}

TEST(AdvisorQuoteBlock, OnlyTheFirstHundredRecordsAreWritten) {
    // The block has room for three records beyond the minimum size, so it is not lack of space
    // that stops the writing. Of 105 quotes, S99 at index 99 is the last one written and record
    // 100 stays zero.
    Memory mem({4096, 0, 0, 0, 0, TALVIN_QUOTE_BLOCK_MIN_SIZE + 48 * 3});
    FixedHandler handler;
    for (int i = 0; i < 105; ++i) handler.quotes.push_back({"S" + std::to_string(i), 1, 2, 3});
    BridgeAdvisor advisor(handler, mem.Set());
    advisor.Step(1);
    auto* q = mem.As<TalvinBlockQuote>(QUOTES);
    EXPECT_STREQ(q[99].quoteSymbol, "S99");
    EXPECT_EQ(q[100].quoteSymbol[0], '\0');
}

// ---- faults -------------------------------------------------------------------

TEST_F(AdvisorFixture, SilentTakesNothingAndAnswersNothing) {
    handler.status = 2;
    Options o;
    o.faults.silent = true;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_CLOSE);
    for (uint64_t t = 1; t <= 200; ++t) advisor.Step(t);
    EXPECT_EQ(mem.C().command, TALVIN_CMD_CLOSE);
    EXPECT_EQ(mem.C().done, 0);
    EXPECT_TRUE(handler.ReceivedCommands().empty());
    EXPECT_EQ(mem.C().status, 2) << "a silent advisor still keeps the market fields";

    // Back to normal at run time: the waiting code is taken.
    advisor.SetFaults({});
    advisor.Step(201);
    EXPECT_EQ(mem.C().command, 0);
    EXPECT_EQ(mem.C().done, 1);
}

// The delay runs from the step that first sees the code, not from the posting. Seen at 1000 with a
// delay of 500, the code stands at 1499 and is taken and answered at 1500.
TEST_F(AdvisorFixture, TakeDelayLeavesTheCodeStandingForThatLong) {
    Options o;
    o.faults.takeDelayMs = 500;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_CLOSE);
    advisor.Step(1000);
    advisor.Step(1499);
    EXPECT_EQ(mem.C().command, TALVIN_CMD_CLOSE);
    EXPECT_EQ(mem.C().done, 0);
    advisor.Step(1500);
    EXPECT_EQ(mem.C().command, 0);
    EXPECT_EQ(mem.C().done, 1);
}

// Here the mailbox is freed at once and only the answer waits: taken at 100 with a delay of 300,
// it is due at 400. The handler is not called before then, so its data is as fresh as the answer.
TEST_F(AdvisorFixture, AnswerDelayTakesAtOnceAndAnswersLater) {
    Options o;
    o.faults.answerDelayMs = 300;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_CLOSE);
    advisor.Step(100);
    EXPECT_EQ(mem.C().command, 0) << "taken at once";
    EXPECT_EQ(mem.C().done, 0);
    EXPECT_TRUE(advisor.AnswerPending());

    // A new code posted meanwhile waits until the first is answered.
    Post(mem.C(), TALVIN_CMD_DELETE);
    mem.C().done = 0;
    advisor.Step(399);
    EXPECT_EQ(mem.C().done, 0);
    EXPECT_EQ(mem.C().command, TALVIN_CMD_DELETE);
    EXPECT_TRUE(handler.ReceivedCommands().empty()) << "the work is done when the answer is due";

    advisor.Step(400);
    EXPECT_EQ(mem.C().done, 1);
    ASSERT_EQ(handler.ReceivedCommands().size(), 1u);
    EXPECT_EQ(handler.ReceivedCommands()[0].command, TALVIN_CMD_CLOSE);
    EXPECT_EQ(advisor.LastAnsweredAtMs(), std::optional<uint64_t>(400));
}

// New faults at run time reschedule a taken command from its take time:
// a shorter delay (or none) answers it at the next step, a longer one
// holds it, and a delay for another code releases it at once.
TEST_F(AdvisorFixture, NewFaultsRescheduleTheAnswerWaiting) {
    // Each row replaces the faults while a command taken at 1000 is waiting. The due time is 1000
    // plus the new delay, so 200 gives 1200 and 5000 gives 6000. An onlyCommand of 0 applies the
    // faults to any code; in the last row the delay belongs to another code and the waiting close
    // is due at once.
    struct Case {
        const char* what;
        uint32_t newDelay;
        int32_t onlyCommand;
        uint64_t dueAt;
    } cases[] = {
        {"no delay any more", 0, 0, 1000},
        {"a shorter delay, counted from the take", 200, 0, 1200},
        {"a longer delay", 5000, 0, 6000},
        {"a delay for another code", 5000, TALVIN_CMD_DELETE, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Memory m({4096, 0, 0, 0, 0, 0});
        FixedHandler h;
        Options o;
        // The largest 32-bit delay, about 49 days in milliseconds, keeps the answer pending until
        // the faults are replaced. The due time has to be computed in 64 bits, or the sum would
        // wrap to a moment already past.
        o.faults.answerDelayMs = 4294967295u;
        BridgeAdvisor advisor(h, m.Set(), o);
        Post(m.C(), TALVIN_CMD_CLOSE);
        advisor.Step(1000);
        ASSERT_TRUE(advisor.AnswerPending());
        Faults f;
        f.answerDelayMs = c.newDelay;
        f.onlyCommand = c.onlyCommand;
        advisor.SetFaults(f);
        // Checks the last millisecond before the due time. When the answer is due at 1000 this is
        // skipped, because a step at 999 would turn the clock back behind the take.
        if (c.dueAt > 1000) {
            advisor.Step(c.dueAt - 1);
            EXPECT_EQ(m.C().done, 0);
        }
        advisor.Step(c.dueAt);
        EXPECT_EQ(m.C().done, 1);
    }
}

// A forced error replaces the handler's work altogether, so openCount keeps the -1 from
// construction. This differs from an error returned by the handler, whose data is still written.
// The hand-over itself completes as usual.
TEST_F(AdvisorFixture, ForcedErrorSkipsTheHandlerAndItsResults) {
    handler.openPositions = {Position(1)};
    Options o;
    o.faults.error = Outcome::Error(5, "  \x01 broken pipe \t ");
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(1);
    EXPECT_TRUE(handler.ReceivedCommands().empty());
    EXPECT_EQ(mem.C().openCount, -1);
    EXPECT_EQ(mem.C().errorCode, 5);
    EXPECT_STREQ(mem.C().errorText, "  \x01 broken pipe \t ");
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(mem.C().command, 0);
}

TEST_F(AdvisorFixture, DoneValueIsConfigurable) {
    Options o;
    o.faults.doneValue = 2;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    advisor.Step(1);
    EXPECT_EQ(mem.C().done, 2);
    EXPECT_EQ(mem.C().errorCode, 0);
}

// With the code left standing, the command field alone cannot show whether there is new work. The
// advisor must remember that it has answered, or each of the 50 steps would run the close again.
TEST_F(AdvisorFixture, LeaveCommandAnswersOnceAndWaitsForANewPosting) {
    Options o;
    o.faults.leaveCommand = true;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_CLOSE);
    for (uint64_t t = 1; t <= 50; ++t) advisor.Step(t);
    EXPECT_EQ(mem.C().command, TALVIN_CMD_CLOSE);
    EXPECT_EQ(mem.C().done, 1);
    EXPECT_EQ(handler.ReceivedCommands().size(), 1u);

    // The library gives up waiting for a free mailbox and posts over it,
    // the same code again: done 0 tells the new posting from the old.
    mem.C().posNumber = 8;
    Post(mem.C(), TALVIN_CMD_CLOSE);
    for (uint64_t t = 51; t <= 60; ++t) advisor.Step(t);
    ASSERT_EQ(handler.ReceivedCommands().size(), 2u);
    EXPECT_EQ(handler.ReceivedCommands()[1].posNumber, 8);

    // A cleared mailbox (ClearCash) also ends the wait.
    mem.C().command = 0;
    // This step lets the advisor see the empty mailbox before the next code is posted.
    advisor.Step(61);
    Post(mem.C(), TALVIN_CMD_DELETE);
    advisor.Step(62);
    ASSERT_EQ(handler.ReceivedCommands().size(), 3u);
    EXPECT_EQ(handler.ReceivedCommands()[2].command, TALVIN_CMD_DELETE);
}

TEST_F(AdvisorFixture, AbandonTakesTheCodeThenDies) {
    handler.status = 1;
    int32_t abandonedWith = 0;
    Options o;
    o.faults.abandon = true;
    // The callback receives the code that was taken, which by then is gone from the mailbox. The
    // lambda refers to abandonedWith, so that variable has to outlive the advisor's steps.
    o.faults.onAbandon = [&](int32_t code) { abandonedWith = code; };
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_HISTORY);
    advisor.Step(1);
    EXPECT_EQ(abandonedWith, TALVIN_CMD_HISTORY);
    EXPECT_TRUE(advisor.Abandoned());
    EXPECT_EQ(mem.C().command, 0);
    EXPECT_EQ(mem.C().done, 0);
    EXPECT_TRUE(handler.ReceivedCommands().empty());

    handler.status = 8;
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(2);
    // The first step still wrote status 1. From then on neither the market fields nor the mailbox
    // change, so the new status 8 is not written and the open code stays where it was posted.
    EXPECT_EQ(mem.C().status, 1) << "a dead advisor updates nothing";
    EXPECT_EQ(mem.C().command, TALVIN_CMD_OPEN);
}

// The same forced error is active for both commands, yet the open command succeeds with code 0,
// and only the account command, which onlyCommand names, reports 9.
TEST_F(AdvisorFixture, FaultsCanBeLimitedToOneCode) {
    Options o;
    o.faults.error = Outcome::Error(9, "only for the account");
    o.faults.onlyCommand = TALVIN_CMD_ACCOUNT;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(1);
    EXPECT_EQ(mem.C().errorCode, 0);
    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    advisor.Step(2);
    EXPECT_EQ(mem.C().errorCode, 9);
}

// After a trade the lists in the blocks may be out of date, so with this option a successful one
// sets both counts to -1. The history count goes from 0 to -1, which separates an empty list from
// one that must be fetched again.
TEST_F(AdvisorFixture, SuccessfulTradesCanInvalidateTheLists) {
    handler.openPositions = {Position(1)};
    handler.outcomes[TALVIN_CMD_DELETE] = Outcome::Error(1, "no");
    Options o;
    o.invalidateListsOnTrade = true;
    BridgeAdvisor advisor(handler, mem.Set(), o);
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(1);
    Post(mem.C(), TALVIN_CMD_HISTORY);
    advisor.Step(2);
    ASSERT_EQ(mem.C().openCount, 1);
    ASSERT_EQ(mem.C().historyCount, 0);
    Post(mem.C(), TALVIN_CMD_DELETE);
    advisor.Step(3);
    EXPECT_EQ(mem.C().openCount, 1) << "a failed trade changes nothing";
    Post(mem.C(), TALVIN_CMD_CLOSE);
    advisor.Step(4);
    EXPECT_EQ(mem.C().openCount, -1);
    EXPECT_EQ(mem.C().historyCount, -1);
}

// ---- blocks that are missing or too small ------------------------------------

TEST(AdvisorSmallBlocks, RecordsAreCutToWhatFitsAndCountsTellSo) {
    // Room for 2 bars, 1 history record, no open block, half an account,
    // and 3 quotes; each one byte short of the next whole record.
    Memory mem({4096, 48 * 3 - 1, 144 * 2 - 1, 0, 16, 48 * 4 - 1});
    FixedHandler handler;
    for (uint32_t t = 0; t < 10; ++t) handler.bars["EURUSD"].push_back(FixedHandler::MakeBar(t, 1, 1, 1, 1, 1));
    handler.history = {Position(1), Position(2), Position(3)};
    handler.openPositions = {Position(4)};
    handler.account = {1, 2, 3, 4};
    for (int i = 0; i < 10; ++i) handler.quotes.push_back({"Q", 1, 2, 3});
    BridgeAdvisor advisor(handler, mem.Set());
    advisor.Step(1);

    std::strcpy(mem.C().symbol, "EURUSD");
    // A wanted count of 0 makes the handler deliver all ten bars, so the limit of two comes from
    // the block. The records kept are the first delivered, here the oldest, with times 0 and 1.
    mem.C().barsWanted = 0;
    Post(mem.C(), TALVIN_CMD_BARS);
    advisor.Step(2);
    EXPECT_EQ(mem.C().barCount, 2);
    EXPECT_EQ(mem.As<TalvinBlockBar>(BARS)[1].barUnixTime, 1u) << "the first records delivered";
    Post(mem.C(), TALVIN_CMD_HISTORY);
    advisor.Step(3);
    EXPECT_EQ(mem.C().historyCount, 1);
    Post(mem.C(), TALVIN_CMD_OPEN);
    advisor.Step(4);
    EXPECT_EQ(mem.C().openCount, 0);
    EXPECT_EQ(mem.C().done, 1);
    Post(mem.C(), TALVIN_CMD_ACCOUNT);
    advisor.Step(5);
    // The second double is the last that fits. A store of the third would pass the end of the
    // allocation.
    EXPECT_EQ(mem.As<double>(ACCOUNT)[1], 2.0);
}

// The offsets used are command 0, status 36, done 40, errorCode 112 and errorText 116. A field
// counts as present when its last byte fits: done needs 44 bytes and errorCode 116. The text gets
// size minus 116 bytes, so 117 leaves room for the terminator alone and 200 for 83 letters and the
// terminator.
TEST(AdvisorSmallBlocks, ShortControlBlockGetsOnlyTheFieldsThatFit) {
    struct Case {
        size_t size;
        size_t textRoom;   // bytes of errorText that fit, NUL included
        bool answers;      // `done` fits
    };
    const Case cases[] = {
        {0, 0, false}, {3, 0, false}, {4, 0, false}, {44, 0, true}, {112, 0, true},
        {116, 0, true}, {117, 1, true}, {200, 84, true}, {415, 299, true}, {416, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Memory mem({c.size, 0, 0, 0, 0, 0});
        FixedHandler handler;
        handler.status = 3;
        handler.serverTime = 77;
        handler.outcomes[TALVIN_CMD_CLOSE] = Outcome::Error(5, std::string(400, 'e'));
        BridgeAdvisor advisor(handler, mem.Set());
        uint8_t* b = mem.bytes[CONTROL].get();
        // Both helpers go by offset and do nothing outside the block, so the test itself never
        // reads or writes past a short allocation. A field that does not fit reads as 0, which is
        // the value expected for done in the sizes that cannot answer.
        auto put32 = [&](size_t off, int32_t v) { if (off + 4 <= c.size) std::memcpy(b + off, &v, 4); };
        auto get32 = [&](size_t off) { int32_t v = 0; if (off + 4 <= c.size) std::memcpy(&v, b + off, 4); return v; };
        // Same order as in Post: done is cleared first, then the code is stored.
        put32(40, 0);
        put32(0, TALVIN_CMD_CLOSE);
        advisor.Step(1);
        advisor.Step(2);
        EXPECT_EQ(get32(40), c.answers ? 1 : 0);
        if (c.size >= 4) {
            EXPECT_EQ(get32(0), 0);
        }
        if (c.size >= 40) {
            EXPECT_EQ(get32(36), 3);
        }
        if (c.size >= 116) {
            EXPECT_EQ(get32(112), 5);
        }
        if (c.textRoom > 0) {
            const char* text = reinterpret_cast<const char*>(b + 116);
            // The read is bounded by the room in the block, so a missing terminator would show as
            // one letter too many and not as a read past the end.
            EXPECT_EQ(std::string(text, strnlen(text, c.textRoom)), std::string(c.textRoom - 1, 'e'));
        }
    }
}

TEST(AdvisorSmallBlocks, MissingBlocksAreNeverTouched) {
    Memory mem({4096, 0, 0, 0, 0, 0});
    FixedHandler handler;
    handler.bars["EURUSD"] = {FixedHandler::MakeBar(1, 1, 1, 1, 1, 1)};
    handler.openPositions = {Position(1)};
    handler.quotes = {{"EURUSD", 1, 2, 3}};
    BridgeAdvisor advisor(handler, mem.Set());
    // The four codes whose results go into blocks of their own. With those blocks absent the
    // commands still finish with done 1, and the counts are 0 although the handler has a bar and a
    // position to deliver.
    const int32_t codes[] = {1, 2, 3, 5};
    uint64_t now = 0;
    for (int32_t code : codes) {
        std::strcpy(mem.C().symbol, "EURUSD");
        Post(mem.C(), code);
        advisor.Step(++now);
        EXPECT_EQ(mem.C().done, 1) << code;
    }
    EXPECT_EQ(mem.C().openCount, 0);
    EXPECT_EQ(mem.C().barCount, 0);

    // No control block at all: the market is still asked, nothing written.
    BridgeAdvisor orphan(handler, BlockSet{});
    orphan.Step(1);
    EXPECT_EQ(orphan.CommandsTaken(), 0u);
}

// ---- the fixed terminal's bar series -----------------------------------------

TEST(FixedHandlerBars, ServesTheNewestBarsInTheOrderAsked) {
    struct Case {
        int32_t wanted;
        int32_t limit;
        bool newestFirst;
        std::vector<uint32_t> times;
    };
    const Case cases[] = {
        {3, -1, false, {7, 8, 9}},
        {3, -1, true, {9, 8, 7}},
        {0, -1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {-5, -1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {50, -1, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {5, 2, false, {8, 9}},
        {5, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.wanted << " " << c.limit << " " << c.newestFirst);
        FixedHandler h;
        for (uint32_t t = 0; t < 10; ++t) h.bars["EURUSD"].push_back(FixedHandler::MakeBar(t, 1, 1, 1, 1, 1));
        h.barsNewestFirst = c.newestFirst;
        h.maxBarsPerAnswer = c.limit;
        std::vector<TalvinBlockBar> out;
        Outcome o = h.Bars("EURUSD", 60, c.wanted, out);
        EXPECT_EQ(o.errorCode, 0);
        std::vector<uint32_t> times;
        for (const auto& b : out) times.push_back(b.barUnixTime);
        EXPECT_EQ(times, c.times);
    }
}

TEST(FixedHandlerBars, UnknownSymbolIsAnError) {
    FixedHandler h;
    // The vector starts with three records so that the test can tell a cleared output from one
    // left untouched. The refused request must still appear in the list of received commands.
    std::vector<TalvinBlockBar> out(3);
    Outcome o = h.Bars("XAUUSD", 60, 10, out);
    EXPECT_EQ(o.errorCode, FixedHandler::UNKNOWN_SYMBOL);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(h.ReceivedCommands().size(), 1u);
    EXPECT_EQ(h.ReceivedCommands()[0].symbol, "XAUUSD");
}

}  // namespace
}  // namespace talvin::advisor
