// Trade commands, position lists and the account snapshot.
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "common/messages.h"
#include "library_fixture.h"
#include "common/unix_time.h"
#include "trading/trade_commands.h"

namespace talvin::test {
namespace {

class TradingTest : public LibraryTest {};

// Answers every command with done 1 and errorCode 0.
std::unique_ptr<ScriptedAdvisor> AnsweringAdvisor() {
    return std::make_unique<ScriptedAdvisor>([](TalvinControlBlock* cb, int32_t) {
        cb->errorCode = 0;
        return 1;
    });
}

// Byte offsets of the control block that differ between two snapshots.
std::set<size_t> ChangedFields(const std::vector<uint8_t>& before, const uint8_t* after) {
    const size_t fields[] = {0, 4, 36, 40, 44, 48, 52, 56, 60, 64, 68, 72, 80, 88, 96, 100, 104, 108, 112, 116};
    std::set<size_t> changed;
    for (size_t i = 0; i < 416; ++i) {
        if (before[i] == after[i]) continue;
        size_t field = 0;
        for (size_t f : fields)
            if (f <= i) field = f;
        changed.insert(field);
    }
    return changed;
}

TEST_F(TradingTest, EachTradeExportWritesOnlyItsFields) {
    TalvinControlBlock* cb = Terminal();
    auto advisor = AnsweringAdvisor();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(cb);
    struct Case {
        const char* name;
        std::function<int()> call;
        std::set<size_t> fields;   // beyond command, done and errorCode
    };
    const Case cases[] = {
        {"NewPos", [] { return NewPos("gbp/jpy", 2, 77, 0.25, 1.5, 2.5); }, {4, 60, 72, 80, 88, 104}},
        {"ClosePosParam", [] { return ClosePosParam(31, 5, 0.5); }, {60, 64, 72}},
        {"ClosePos", [] { return ClosePos(32); }, {64}},
        {"ModifyOrder", [] { return ModifyOrder(33, 1.25, 1.0, 2.0); }, {64, 72, 80, 88}},
        {"DeletePos", [] { return DeletePos(34); }, {64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pattern in every byte the command must not touch.
        for (size_t i = 0; i < 416; ++i) bytes[i] = static_cast<uint8_t>(0x80 + i % 97);
        cb->command = 0;
        cb->done = 7;
        std::vector<uint8_t> before(bytes, bytes + 416);
        EXPECT_EQ(c.call(), 0);
        std::set<size_t> changed = ChangedFields(before, bytes);
        changed.erase(0);     // command and done: the advisor's answer changes them too
        changed.erase(40);
        changed.erase(112);   // errorCode: the advisor's
        EXPECT_EQ(changed, c.fields);
    }
}

TEST_F(TradingTest, FieldValuesOfEachCommand) {
    TalvinControlBlock* cb = Terminal();
    auto advisor = AnsweringAdvisor();
    EXPECT_EQ(NewPos(" gbp/jpy ", 0, 77, 1.2345, 1.5, 117.25), 0);
    EXPECT_STREQ(cb->symbol, "GBPJPY");
    EXPECT_EQ(cb->intParam, 77);
    EXPECT_EQ(cb->realParam1, 1.2345000505447388);
    EXPECT_EQ(cb->realParam2, 1.5);
    EXPECT_EQ(cb->realParam3, 117.25);
    EXPECT_EQ(advisor->taken.back(), 6);
    EXPECT_EQ(NewPos("EURUSD", 5, 0, 0, 0, 0), 0);
    EXPECT_EQ(advisor->taken.back(), 11);

    EXPECT_EQ(ClosePosParam(40, 3, 0.1), 0);
    EXPECT_EQ(advisor->taken.back(), 13);
    EXPECT_EQ(cb->posNumber, 40);
    EXPECT_EQ(cb->realParam1, static_cast<double>(0.1f));
    // ClosePos after ClosePosParam: the earlier parameters stay.
    EXPECT_EQ(ClosePos(41), 0);
    EXPECT_EQ(advisor->taken.back(), 14);
    EXPECT_EQ(cb->posNumber, 41);
    EXPECT_EQ(cb->intParam, 3);
    EXPECT_EQ(cb->realParam1, static_cast<double>(0.1f));

    EXPECT_EQ(ModifyOrder(42, 1e40, -0.0, 3.0), 0);
    EXPECT_EQ(advisor->taken.back(), 12);
    EXPECT_TRUE(std::isinf(cb->realParam1)) << "beyond float range";
    EXPECT_TRUE(std::signbit(cb->realParam2));
    EXPECT_EQ(DeletePos(43), 0);
    EXPECT_EQ(advisor->taken.back(), 15);
}

TEST_F(TradingTest, RandomTagRangeAndSequence) {
    TalvinControlBlock* cb = Terminal();
    auto advisor = AnsweringAdvisor();
    std::vector<int32_t> tags;
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(NewPos("EURUSD", 0, 0, 0.1, 0, 0), 0);
        tags.push_back(cb->randomTag);
        low = std::min(low, cb->randomTag);
        high = std::max(high, cb->randomTag);
    }
    EXPECT_GE(low, 100000);
    EXPECT_LE(high, 599999);
    EXPECT_LT(low, 110000);
    EXPECT_GT(high, 590000);
    EXPECT_GT(std::set<int32_t>(tags.begin(), tags.end()).size(), 2900u);

    // Never seeded: a fresh library draws the same numbers; an unposted
    // NewPos draws none.
    ResetLibraryState();
    sim::DeleteFile(TERMINAL_DAT_PATH);
    EXPECT_EQ(NewPos("EURUSD", 0, 0, 0.1, 0, 0), -1);
    TerminalDat();
    EXPECT_EQ(NewPos("EURUSD", 0, 0, 0.1, 0, 0), 0);
    EXPECT_EQ(cb->randomTag, tags[0]);
}

TEST_F(TradingTest, TradeResults) {
    TalvinControlBlock* cb = Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock* b, int32_t) {
        b->errorCode = 134;
        std::snprintf(b->errorText, sizeof b->errorText, " not enough money ");
        return 1;
    });
    EXPECT_EQ(NewPos("EURUSD", 0, 0, 100, 0, 0), 134);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry("not enough money", 134)});

    // Without terminal.dat: NewPos posts nothing; the others post, then 1.
    sim::DeleteFile(TERMINAL_DAT_PATH);
    cb->command = 0;
    sim::ClearStores();
    EXPECT_EQ(NewPos("EURUSD", 0, 0, 1, 0, 0), -1);
    EXPECT_TRUE(sim::Stores().empty());
    std::vector<std::string> journal{Entry("not enough money", 134)};
    int32_t owed = 0;
    for (auto [call, code] : {std::pair{+[] { return ClosePos(1); }, TALVIN_CMD_CLOSE},
                              std::pair{+[] { return ClosePosParam(1, 0, 1); }, TALVIN_CMD_CLOSE_PARAM},
                              std::pair{+[] { return ModifyOrder(1, 1, 1, 1); }, TALVIN_CMD_MODIFY},
                              std::pair{+[] { return DeletePos(1); }, TALVIN_CMD_DELETE}}) {
        // The command before is still owed its answer, which the advisor
        // has given by now: ClearCash says it before its reset erases it.
        EXPECT_EQ(ClearCash(), 0);
        if (owed != 0)
            journal.push_back(Entry(std::string(MSG_LATE_ANSWER) + " " + std::to_string(owed) + MSG_LATE_ANSWER_CODE +
                                        " 134",
                                    TALVIN_JOURNAL_LATE_ANSWER));
        EXPECT_EQ(call(), 1);
        EXPECT_NE(cb->command, 0) << "posted";
        owed = code;
    }
    EXPECT_EQ(JournalEntries(), journal);
}

TEST_F(TradingTest, NewPosRefusesWhatWouldPostAnotherCommand) {
    TalvinControlBlock* cb = Terminal();
    for (int type : {-1, 6, 7, 9, 100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(type);
        sim::ClearStores();
        EXPECT_EQ(NewPos("EURUSD", type, 0, 1, 0, 0), TALVIN_JOURNAL_BAD_TYPE);
        EXPECT_TRUE(sim::Stores().empty());
        EXPECT_EQ(JournalEntries().back(), Entry(MSG_BAD_TYPE, -7));
    }
    // Block form over 31 characters: refused rather than cut.
    sim::ClearStores();
    EXPECT_EQ(NewPos(std::string(32, 'x').c_str(), 0, 0, 1, 0, 0), TALVIN_JOURNAL_BAD_SYMBOL);
    EXPECT_TRUE(sim::Stores().empty());
    EXPECT_EQ(JournalEntries().back(), Entry(MSG_BAD_SYMBOL, -8));
    // 31 characters fit, with the NUL.
    auto advisor = AnsweringAdvisor();
    EXPECT_EQ(NewPos(std::string(31, 'y').c_str(), 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(std::string(cb->symbol), std::string(31, 'Y'));
    // A null symbol is the empty text.
    EXPECT_EQ(NewPos(nullptr, 1, 0, 1, 0, 0), 0);
    EXPECT_STREQ(cb->symbol, "");
}

TEST_F(TradingTest, SilentAdvisorAndMissingControlBlock) {
    Terminal();
    uint64_t start = sim::NowMs();
    EXPECT_EQ(ModifyOrder(1, 1, 2, 3), 101);
    EXPECT_GE(sim::NowMs() - start, 100000u);
    EXPECT_TRUE(JournalEntries().empty());
    sim::RemoveBlock(TALVIN_BLOCK_CONTROL);
    // Not sent is not a success: each of the five says so the same way.
    const std::vector<std::pair<const char*, std::function<int()>>> trades = {
        {"NewPos", [] { return NewPos("EURUSD", 0, 0, 1, 0, 0); }},
        {"ClosePos", [] { return ClosePos(1); }},
        {"ClosePosParam", [] { return ClosePosParam(1, 0, 0.5); }},
        {"ModifyOrder", [] { return ModifyOrder(1, 1, 2, 3); }},
        {"DeletePos", [] { return DeletePos(1); }},
    };
    for (const auto& [name, call] : trades) {
        SCOPED_TRACE(name);
        sim::DeleteFile(JOURNAL_PATH);
        EXPECT_EQ(call(), TALVIN_NOT_POSTED);
        EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED)});
    }
}

// ---- position lists -------------------------------------------------------------

TalvinBlockPosition MakeBlockPosition(int32_t ticket, const char* text, uint32_t t1, uint32_t t2) {
    TalvinBlockPosition p;
    std::memset(&p, 0xC3, sizeof p);   // unread spans hold rubbish
    p.posNumber1 = ticket;
    std::memset(p.posText, 0, sizeof p.posText);
    std::memcpy(p.posText, text, std::strlen(text));
    p.posWord1 = 4;
    p.posWord2 = -2;
    p.posNumber2 = 123456;
    p.posUnixTime1 = t1;
    p.posValue1 = 0.5;
    p.posUnixTime2 = t2;
    p.posValue2 = 1.1;
    p.posValue3 = 1.0;
    p.posValue4 = 1.2;
    p.posValue5 = 1.15;
    p.posValue6 = -12.5;
    return p;
}

TalvinBlockPosition* PositionBlock(const char* name, size_t records) {
    return reinterpret_cast<TalvinBlockPosition*>(sim::CreateBlock(name, 144 * records));
}

// Answers 1 and 2 by setting the count to `records` (the block is filled
// by the test).
struct ListAdvisor {
    int32_t openAnswer = 0, historyAnswer = 0;
    std::unique_ptr<ScriptedAdvisor> advisor;
    ListAdvisor() {
        advisor = std::make_unique<ScriptedAdvisor>([this](TalvinControlBlock* cb, int32_t code) {
            if (code == TALVIN_CMD_OPEN) cb->openCount = openAnswer;
            if (code == TALVIN_CMD_HISTORY) cb->historyCount = historyAnswer;
            cb->errorCode = 0;
            return 1;
        });
    }
};

TEST_F(TradingTest, PositionRecordLayout) {
    TalvinControlBlock* cb = Terminal();
    TalvinBlockPosition* block = PositionBlock(TALVIN_BLOCK_OPEN, 4);
    block[0] = MakeBlockPosition(1001, "EURUSD", 1088683200u, 0);
    block[1] = MakeBlockPosition(1002, "ABCDEFG", 0, 4294967295u);              // 7 characters
    block[2] = MakeBlockPosition(1003, "ABCDEFGHIJKLMNO", 315532800u, 1088683200u);  // 15
    cb->openCount = 3;

    TalvinPosition records[4];
    std::memset(records, 0x6B, sizeof records);
    EXPECT_EQ(OpenPos(records), 3);

    const char* texts[] = {"EURUSD", "ABCDEFG", "ABCDEFG"};
    const double time1[] = {38169.5, 25569.0, 29221.0};
    const double time2[] = {25569.0, 25569.0, 38169.5};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const TalvinPosition& r = records[k];
        EXPECT_EQ(r.posNumber1, 1001 + k);
        EXPECT_EQ(r.posClearedInt, 0);
        EXPECT_STREQ(r.posText, texts[k]);
        EXPECT_EQ(r.posWord1, 4);
        EXPECT_EQ(r.posWord2, -2);
        EXPECT_EQ(r.posNumber2, 123456);
        EXPECT_EQ(r.posTime1, time1[k]);
        EXPECT_EQ(r.posValue1, 0.5);
        EXPECT_EQ(r.posTime2, time2[k]);
        EXPECT_EQ(r.posValue2, 1.1);
        EXPECT_EQ(r.posValue3, 1.0);
        EXPECT_EQ(r.posValue4, 1.2);
        EXPECT_EQ(r.posValue5, 1.15);
        EXPECT_EQ(r.posValue6, -12.5);
        for (uint8_t b : r.posCleared1) EXPECT_EQ(b, 0);
        for (uint8_t b : r.posCleared2) EXPECT_EQ(b, 0);
        for (uint8_t b : r.posTrailer) EXPECT_EQ(b, 0x6B);
    }
    // A short text is copied with its NUL only: the host's bytes after it stay.
    EXPECT_EQ(static_cast<uint8_t>(records[0].posText[7]), 0x6B);
    const uint8_t* beyond = reinterpret_cast<const uint8_t*>(&records[3]);
    for (size_t i = 0; i < sizeof(TalvinPosition); ++i) ASSERT_EQ(beyond[i], 0x6B);
}

TEST_F(TradingTest, OpenPositionCounts) {
    TalvinControlBlock* cb = Terminal();
    TalvinBlockPosition* block = PositionBlock(TALVIN_BLOCK_OPEN, 3);
    for (int k = 0; k < 3; ++k) block[k] = MakeBlockPosition(10 + k, "EURUSD", 0, 0);
    ListAdvisor advisor;
    TalvinPosition records[8];

    // -1: asked for once, then copied.
    cb->openCount = -1;
    advisor.openAnswer = 2;
    EXPECT_EQ(OpenPos(records), 2);
    EXPECT_EQ(advisor.advisor->taken, std::vector<int32_t>{TALVIN_CMD_OPEN});

    // A count left from before is used without a command, until ClearCash.
    block[0].posNumber1 = 99;
    EXPECT_EQ(OpenPos(records), 2);
    EXPECT_EQ(records[0].posNumber1, 99);
    EXPECT_EQ(advisor.advisor->taken.size(), 1u);
    EXPECT_EQ(ClearCash(), 0);
    advisor.openAnswer = 3;
    EXPECT_EQ(OpenPos(records), 3);
    EXPECT_EQ(advisor.advisor->taken.size(), 2u);

    // 0: nothing opened, nothing journalled.
    cb->openCount = 0;
    uint64_t opens = sim::Calls(sim::Op::OpenMapping);
    EXPECT_EQ(OpenPos(records), 0);
    EXPECT_EQ(sim::Calls(sim::Op::OpenMapping) - opens, 1u) << "only the control block";

    // More than the block holds: only the records in it.
    cb->openCount = 1000000;
    EXPECT_EQ(OpenPos(records), 3);
    EXPECT_TRUE(JournalEntries().empty());

    // Still -1 after the command: the list was not had, which is no empty list.
    cb->openCount = -1;
    advisor.openAnswer = -1;
    EXPECT_EQ(OpenPos(records), TALVIN_LIST_NOT_READ);
    EXPECT_EQ(JournalEntries().back(), Entry(MSG_LIST_NOT_READ, TALVIN_LIST_NOT_READ));

    // A negative count other than -1 is never asked for, and is no list either.
    cb->openCount = -5;
    size_t taken = advisor.advisor->taken.size();
    EXPECT_EQ(OpenPos(records), TALVIN_LIST_NOT_READ);
    EXPECT_EQ(advisor.advisor->taken.size(), taken);
}

TEST_F(TradingTest, HistoryCounts) {
    TalvinControlBlock* cb = Terminal();
    TalvinBlockPosition* block = PositionBlock(TALVIN_BLOCK_HISTORY, 2);
    block[0] = MakeBlockPosition(7, "GBPUSD", 1088683200u, 1088683200u);
    block[1] = MakeBlockPosition(8, "GBPUSD", 1088683200u, 1088683200u);
    ListAdvisor advisor;
    TalvinPosition records[4];

    cb->historyCount = -1;
    advisor.historyAnswer = 2;
    EXPECT_EQ(HistoryPos(records), 2);
    EXPECT_EQ(records[1].posNumber1, 8);
    EXPECT_EQ(advisor.advisor->taken, std::vector<int32_t>{TALVIN_CMD_HISTORY});

    // An empty history spends the request's 100 accesses, then the report.
    cb->historyCount = 0;
    cb->done = 1;
    cb->errorCode = 0;
    uint64_t sleeps = sim::SleepCalls(10);
    EXPECT_EQ(HistoryPos(records), 0);
    EXPECT_GE(sim::SleepCalls(10) - sleeps, 100u);
    EXPECT_TRUE(JournalEntries().empty());

    // The report journals a failed request.
    cb->historyCount = -1;
    advisor.historyAnswer = 0;
    sim::SetPeer([cb](uint64_t) {
        if (cb->command == TALVIN_CMD_HISTORY) {
            cb->command = 0;
            cb->historyCount = 0;
            cb->errorCode = 4;
            std::snprintf(cb->errorText, sizeof cb->errorText, "server busy");
            cb->done = 1;
        }
    });
    EXPECT_EQ(HistoryPos(records), 0);
    // Once, by the completion wait; the export's own report reads the same
    // answer again and is quiet.
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry("server busy", 4)});
}

TEST_F(TradingTest, PositionListsWithoutBlocks) {
    TerminalWindow();
    TerminalDat();
    TalvinPosition records[2];
    std::memset(records, 0x11, sizeof records);
    // Nothing reached the advisor: a failure, never "no positions".
    EXPECT_EQ(OpenPos(records), TALVIN_NOT_POSTED);
    EXPECT_EQ(HistoryPos(records), TALVIN_NOT_POSTED);
    for (size_t i = 0; i < sizeof records; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(records)[i], 0x11);
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED),
                                                          Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED)}));
    EXPECT_EQ(OpenPos(nullptr), 0);
    EXPECT_EQ(JournalEntries().back(), Entry(MSG_NULL_POINTER, -9));
}

// ---- account ----------------------------------------------------------------

TEST_F(TradingTest, AccountPlausibility) {
    struct Case {
        const char* name;
        double value1;
        bool commandPosted;
    };
    const Case cases[] = {
        {"exactly 30 000 000", 30000000.0, false},
        {"just above", std::nextafter(30000000.0, 1e300), true},
        {"small positive", 1e-300, false},
        {"zero", 0.0, true},
        {"negative", -5.0, true},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), true},
        {"infinity", std::numeric_limits<double>::infinity(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        Terminal();
        uint8_t* block = sim::CreateBlock(TALVIN_BLOCK_ACCOUNT, 64);
        std::memcpy(block, &c.value1, 8);
        for (int i = 8; i < 64; ++i) block[i] = static_cast<uint8_t>(i);
        auto advisor = AnsweringAdvisor();
        TalvinAccount account;
        std::memset(&account, 0, sizeof account);
        EXPECT_EQ(Account(&account), 0);
        EXPECT_EQ(advisor->taken.size(), c.commandPosted ? 1u : 0u);
        EXPECT_EQ(std::memcmp(&account, block, 32), 0) << "32 bytes bit for bit";
    }
}

TEST_F(TradingTest, AccountWithoutItsBlock) {
    TalvinControlBlock* cb = Terminal();
    cb->done = 1;
    cb->errorCode = 6;
    std::snprintf(cb->errorText, sizeof cb->errorText, "no connection");
    auto advisor = AnsweringAdvisor();
    TalvinAccount account;
    std::memset(&account, 0x77, sizeof account);
    // The record is untouched, and the result says so instead of 0.
    EXPECT_EQ(Account(&account), TALVIN_NOT_POSTED);
    EXPECT_TRUE(advisor->taken.empty());
    for (size_t i = 0; i < sizeof account; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&account)[i], 0x77);
    // The leftover error is an earlier command's: only the record's own line.
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED)}));
    // A block too small for the record is not read; command 3 was sent for
    // it (its first value is 0), which the result and the line say.
    sim::CreateBlock(TALVIN_BLOCK_ACCOUNT, 16);
    EXPECT_EQ(Account(&account), TALVIN_ACCOUNT_NOT_READ);
    EXPECT_EQ(advisor->taken, std::vector<int32_t>{TALVIN_CMD_ACCOUNT});
    EXPECT_EQ(JournalEntries().back(), Entry(MSG_ACCOUNT_NOT_READ, TALVIN_ACCOUNT_NOT_READ));
    EXPECT_EQ(Account(nullptr), 0);
}

}  // namespace
}  // namespace talvin::test
