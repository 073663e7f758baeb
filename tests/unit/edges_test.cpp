// Results at the edges: a late answer, a list that could not be read, an
// old failure left in the control block.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "library_fixture.h"
#include "platform/platform.h"

namespace talvin::test {
namespace {

class EdgesTest : public LibraryTest {
public:
    using LibraryTest::Entry;
};

std::string LateEntry(int command, int errorCode) {
    return EdgesTest::Entry(std::string(MSG_LATE_ANSWER) + " " + std::to_string(command) + MSG_LATE_ANSWER_CODE + " " +
                     std::to_string(errorCode),
                 TALVIN_JOURNAL_LATE_ANSWER);
}

// An advisor that takes every code at once and answers command number k
// (0-based) `answerDelays[k]` ms later with `errorCodes[k]` (no entry: never).
struct SlowAdvisor {
    std::vector<uint64_t> answerDelays;
    std::vector<int32_t> errorCodes;
    std::vector<int32_t> taken;
    std::vector<uint64_t> takenAt;
    size_t answered = 0;
    explicit SlowAdvisor(std::vector<uint64_t> delays, std::vector<int32_t> codes)
        : answerDelays(std::move(delays)), errorCodes(std::move(codes)) {
        sim::SetPeer([this](uint64_t now) { Step(now); });
    }
    ~SlowAdvisor() { sim::SetPeer(nullptr); }
    void Step(uint64_t now) {
        auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
        if (!cb) return;
        if (cb->command != 0) {
            taken.push_back(cb->command);
            takenAt.push_back(now);
            cb->command = 0;
        }
        // Answers in order, each when its time has come.
        while (answered < taken.size() && answered < answerDelays.size() &&
               now >= takenAt[answered] + answerDelays[answered]) {
            cb->errorCode = errorCodes[answered];
            std::snprintf(cb->errorText, sizeof cb->errorText, errorCodes[answered] ? "refused %d" : "",
                          static_cast<int>(errorCodes[answered]));
            cb->done = 1;
            ++answered;
        }
    }
};

TEST_F(EdgesTest, LateAnswerIsNeverTakenForTheNextCommands) {
    struct Case {
        const char* name;
        bool terminalDatFirst;   // false: the first wait ends at once with 1
        uint64_t lateMs;
        int firstResult;
    };
    const Case cases[] = {
        {"answered 105 s late", true, 105000, TALVIN_NOT_FINISHED},
        {"terminal.dat missing at the first wait", false, 2000, TALVIN_NO_TERMINAL_DAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        TalvinControlBlock* cb = Terminal();
        if (!c.terminalDatFirst) sim::DeleteFile(TERMINAL_DAT_PATH);
        SlowAdvisor advisor({c.lateMs, 0}, {0, 7});
        EXPECT_EQ(ClosePos(11), c.firstResult);
        EXPECT_EQ(advisor.answered, 0u) << "the call returned before its answer";
        TerminalDat();
        // The next command at once: its own failure is its result, never the
        // old command's success.
        EXPECT_EQ(DeletePos(12), 7);
        EXPECT_EQ(advisor.taken, (std::vector<int32_t>{TALVIN_CMD_CLOSE, TALVIN_CMD_DELETE}));
        EXPECT_EQ(cb->posNumber, 12);
        EXPECT_EQ(JournalEntries(), (std::vector<std::string>{LateEntry(TALVIN_CMD_CLOSE, 0), Entry("refused 7", 7)}));
    }
}

TEST_F(EdgesTest, CommandUnansweredWithinTheBoundIsGivenUp) {
    TalvinControlBlock* cb = Terminal();
    SlowAdvisor advisor({}, {});   // takes codes, never answers
    EXPECT_EQ(ClosePos(21), TALVIN_NOT_FINISHED);
    const uint64_t start = sim::NowMs();
    EXPECT_EQ(ModifyOrder(22, 1, 2, 3), TALVIN_NOT_FINISHED);
    // 30 s for the old answer, then the new command's own wait of 100 s.
    EXPECT_GE(sim::NowMs() - start, 130000u);
    EXPECT_EQ(cb->posNumber, 22);
    EXPECT_EQ(advisor.taken, (std::vector<int32_t>{TALVIN_CMD_CLOSE, TALVIN_CMD_MODIFY}));
    const std::string givenUp = Entry(MSG_STILL_UNANSWERED, TALVIN_JOURNAL_UNANSWERED);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{givenUp});
    // ClearCash erases no answer still to come: the next posting waits its
    // 30 s for ModifyOrder's, then gives it up in a line of its own.
    EXPECT_EQ(ClearCash(), 0);
    const uint64_t cleared = sim::NowMs();
    EXPECT_EQ(DeletePos(23), TALVIN_NOT_FINISHED);
    EXPECT_GE(sim::NowMs() - cleared, 130000u);
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{givenUp, givenUp}));
}

TEST_F(EdgesTest, ListResults) {
    struct Case {
        const char* name;
        bool controlBlock;
        int32_t count;       // left in the control block
        bool listBlock;
        int result;
        std::vector<std::string> journal;
    };
    const std::string notPosted = Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED);
    const std::string notRead = Entry(MSG_LIST_NOT_READ, TALVIN_LIST_NOT_READ);
    const Case cases[] = {
        {"no control block", false, 0, true, TALVIN_NOT_POSTED, {notPosted}},
        {"counted, list block missing", true, 2, false, TALVIN_LIST_NOT_READ, {notRead}},
        {"empty list", true, 0, true, 0, {}},
        {"two records", true, 2, true, 2, {}},
    };
    for (const Case& c : cases) {
        for (bool history : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (history ? ", HistoryPos" : ", OpenPos"));
            sim::Reset();
            ResetLibraryState();
            sim::SetCurrentDirectory(FOLDER);
            TerminalWindow();
            TerminalDat();
            if (c.controlBlock) {
                TalvinControlBlock* cb = ControlBlock();
                (history ? cb->historyCount : cb->openCount) = c.count;
                // An old failure in the block is not this call's.
                cb->done = 1;
                cb->errorCode = 6;
                std::snprintf(cb->errorText, sizeof cb->errorText, "old failure");
            }
            if (c.listBlock) sim::CreateBlock(history ? TALVIN_BLOCK_HISTORY : TALVIN_BLOCK_OPEN, 144 * 4);
            TalvinPosition records[4];
            EXPECT_EQ(history ? HistoryPos(records) : OpenPos(records), c.result);
            EXPECT_EQ(JournalEntries(), c.journal);
        }
    }
}

TEST_F(EdgesTest, ListAskedForButNeverAnswered) {
    TalvinControlBlock* cb = Terminal();
    SlowAdvisor advisor({}, {});
    cb->openCount = -1;
    TalvinPosition records[2];
    EXPECT_EQ(OpenPos(records), TALVIN_LIST_NOT_READ);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_LIST_NOT_READ, TALVIN_LIST_NOT_READ)});
}

TEST_F(EdgesTest, FinalBarReportJournalsNoOldFailure) {
    TalvinControlBlock* cb = Terminal();
    // No bars ever: the bar request's report ran after each attempt that
    // posted; the last report reads the same answer again and is quiet.
    ScriptedAdvisor advisor([](TalvinControlBlock* b, int32_t) {
        b->barCount = 0;
        b->errorCode = 9;
        std::snprintf(b->errorText, sizeof b->errorText, "no history");
        return 1;
    });
    // 40 wanted: the report's 9 is not more than half of them.
    std::vector<TalvinBar> bars(40);
    EXPECT_EQ(HistoryKot("EURUSD", 1, 40, bars.data()), 0);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>(TALVIN_BAR_ATTEMPTS, Entry("no history", 9)));
    (void)cb;
}

TEST_F(EdgesTest, BarsWithoutControlBlockJournalNoOldFailure) {
    TerminalWindow();
    TerminalDat();
    // The block appears only for the final report, holding an old failure.
    int reports = 0;
    sim::SetPeer([&](uint64_t) {
        if (reports++ == TALVIN_BAR_ATTEMPTS * 101) {
            TalvinControlBlock* cb = ControlBlock();
            cb->done = 1;
            cb->errorCode = 5;
        }
    });
    std::vector<TalvinBar> bars(400);   // 101 is not more than half of them
    EXPECT_EQ(HistoryKot("EURUSD", 1, 400, bars.data()), 0);
    EXPECT_TRUE(JournalEntries().empty());
}


// Takes every code at once. The first command is answered when the clock
// reaches `firstAnswerAt` with 134 "not enough money" (never while it is
// 0); every later one at once, a list request with an empty list.
struct FirstAnswerLate {
    uint64_t firstAnswerAt = 0;
    std::vector<int32_t> taken;
    bool firstAnswered = false;
    FirstAnswerLate() {
        sim::SetPeer([this](uint64_t now) { Step(now); });
    }
    ~FirstAnswerLate() { sim::SetPeer(nullptr); }
    void Step(uint64_t now) {
        auto* cb = reinterpret_cast<TalvinControlBlock*>(sim::BlockBytes(TALVIN_BLOCK_CONTROL));
        if (!cb) return;
        if (cb->command != 0) {
            const int32_t code = cb->command;
            taken.push_back(code);
            cb->command = 0;
            if (taken.size() > 1) {
                if (code == TALVIN_CMD_OPEN) cb->openCount = 0;
                cb->errorCode = 0;
                cb->errorText[0] = '\0';
                cb->done = 1;
            }
        }
        if (!firstAnswered && firstAnswerAt != 0 && now >= firstAnswerAt) {
            firstAnswered = true;
            cb->errorCode = 134;
            std::snprintf(cb->errorText, sizeof cb->errorText, "not enough money");
            cb->done = 1;
        }
    }
};

TEST_F(EdgesTest, ClearCashNeitherErasesNorPassesOnAnAnswerStillOwed) {
    struct Case {
        const char* name;
        int64_t answerAfterReturn;   // ms after NewPos returned; -1: never
        bool waitBeforeClearCash;
    };
    const Case cases[] = {
        {"answered before ClearCash", 1, true},
        {"answered during ClearCash", 5, false},   // inside its access's 10 ms pause
        {"answered after ClearCash", 5000, false},
        {"never answered", -1, false},
    };
    const int32_t newPos = TALVIN_CMD_NEW_BASE + TALVIN_ORDER_BUY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        TalvinControlBlock* cb = Terminal();
        FirstAnswerLate advisor;
        EXPECT_EQ(NewPos("EURUSD", TALVIN_ORDER_BUY, 0, 0.1, 0, 0), TALVIN_NOT_FINISHED);
        if (c.answerAfterReturn >= 0) advisor.firstAnswerAt = sim::NowMs() + static_cast<uint64_t>(c.answerAfterReturn);
        if (c.waitBeforeClearCash) os::Sleep(1000);
        EXPECT_EQ(ClearCash(), 0);
        EXPECT_EQ(cb->done, 0);
        EXPECT_EQ(cb->errorCode, 0);
        TalvinPosition records[2];
        const uint64_t listed = sim::NowMs();
        // The list's own answer, never NewPos's 134.
        EXPECT_EQ(OpenPos(records), 0);
        EXPECT_EQ(advisor.taken, (std::vector<int32_t>{newPos, TALVIN_CMD_OPEN}));
        const std::vector<std::string> journal =
            c.answerAfterReturn >= 0 ? std::vector<std::string>{LateEntry(newPos, 134)}
                                     : std::vector<std::string>{Entry(MSG_STILL_UNANSWERED, TALVIN_JOURNAL_UNANSWERED)};
        EXPECT_EQ(JournalEntries(), journal);
        if (c.answerAfterReturn < 0) {
            EXPECT_GE(sim::NowMs() - listed, 30000u) << "30 s for the answer owed";
        }
        // Said once: the next call owes nothing.
        EXPECT_EQ(OpenPos(records), 0);
        EXPECT_EQ(JournalEntries(), journal);
    }
}

TEST_F(EdgesTest, EachTradeWithoutTerminalDatJournalsTheOneBeforeOnce) {
    TalvinControlBlock* cb = Terminal();
    sim::DeleteFile(TERMINAL_DAT_PATH);
    // Each command answered half a second after it was taken: after its
    // call returned 1 at once, before the next call.
    SlowAdvisor advisor({500, 500, 500, 0}, {0, 7, 8, 9});
    EXPECT_EQ(ClosePos(1), TALVIN_NO_TERMINAL_DAT);
    os::Sleep(1000);
    EXPECT_EQ(ModifyOrder(2, 1, 2, 3), TALVIN_NO_TERMINAL_DAT);
    os::Sleep(1000);
    EXPECT_EQ(DeletePos(3), TALVIN_NO_TERMINAL_DAT);
    os::Sleep(1000);
    TerminalDat();
    EXPECT_EQ(ClosePosParam(4, 1, 2), 9);
    EXPECT_EQ(advisor.taken, (std::vector<int32_t>{TALVIN_CMD_CLOSE, TALVIN_CMD_MODIFY, TALVIN_CMD_DELETE,
                                                   TALVIN_CMD_CLOSE_PARAM}));
    EXPECT_EQ(cb->posNumber, 4);
    // Each earlier command's real outcome, once, then the last one's own.
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{LateEntry(TALVIN_CMD_CLOSE, 0),
                                                          LateEntry(TALVIN_CMD_MODIFY, 7),
                                                          LateEntry(TALVIN_CMD_DELETE, 8), Entry("refused 9", 9)}));
}

TEST_F(EdgesTest, BarRequestFinishedWithDoneTwoIsOwedNothing) {
    Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock* b, int32_t code) {
        b->errorCode = 0;
        if (code == TALVIN_CMD_BARS) {
            b->barCount = 0;
            return 2;   // finished, no bars
        }
        return 1;
    });
    std::vector<TalvinBar> bars(10);
    EXPECT_EQ(HistoryKot("EURUSD", 1, 10, bars.data()), 0);
    const uint64_t start = sim::NowMs();
    EXPECT_EQ(DeletePos(5), 0);
    EXPECT_LT(sim::NowMs() - start, 1000u) << "no wait for an answer already seen";
    EXPECT_TRUE(JournalEntries().empty());
}

TEST_F(EdgesTest, ListWithoutItsControlBlockLeavesAnotherCommandsAnswerOwed) {
    TalvinControlBlock* cb = Terminal();
    // ClosePos's answer comes half a second after its call returned 101.
    SlowAdvisor advisor({100500, 0}, {7, 9});
    EXPECT_EQ(ClosePos(1), TALVIN_NOT_FINISHED);
    // The list's count never maps; its completion wait then does, and reads
    // ClosePos's answer: not the list's to journal or to take.
    sim::SetMapFails(TALVIN_BLOCK_CONTROL, true);
    const uint64_t opens = sim::Calls(sim::Op::OpenMapping);
    sim::SetPeer([&](uint64_t now) {
        if (sim::Calls(sim::Op::OpenMapping) >= opens + TALVIN_ACCESS_ATTEMPTS)
            sim::SetMapFails(TALVIN_BLOCK_CONTROL, false);
        advisor.Step(now);
    });
    TalvinPosition records[2];
    EXPECT_EQ(OpenPos(records), TALVIN_NOT_POSTED);
    EXPECT_EQ(cb->done, 1) << "the answer arrived";
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED)});
    sim::SetPeer([&](uint64_t now) { advisor.Step(now); });
    EXPECT_EQ(DeletePos(2), 9);
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{Entry(MSG_NOT_POSTED, TALVIN_NOT_POSTED),
                                                          LateEntry(TALVIN_CMD_CLOSE, 7), Entry("refused 9", 9)}));
}

TEST_F(EdgesTest, FailedRequestOfAListOrTheAccountIsJournalledOnce) {
    struct Case {
        const char* name;
        int32_t code;
        std::function<int()> call;
        int result;
        std::string ownLine;   // the call's own line after the advisor's
    };
    const Case cases[] = {
        {"HistoryPos", TALVIN_CMD_HISTORY, [] { TalvinPosition r[2]; return HistoryPos(r); }, TALVIN_LIST_NOT_READ,
         Entry(MSG_LIST_NOT_READ, TALVIN_LIST_NOT_READ)},
        {"OpenPos", TALVIN_CMD_OPEN, [] { TalvinPosition r[2]; return OpenPos(r); }, TALVIN_LIST_NOT_READ,
         Entry(MSG_LIST_NOT_READ, TALVIN_LIST_NOT_READ)},
        {"Account", TALVIN_CMD_ACCOUNT, [] { TalvinAccount a; return Account(&a); }, TALVIN_ACCOUNT_NOT_READ,
         Entry(MSG_ACCOUNT_NOT_READ, TALVIN_ACCOUNT_NOT_READ)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        TalvinControlBlock* cb = Terminal();
        cb->historyCount = -1;
        cb->openCount = -1;
        // The account block is there for the request (its first value
        // implausible) and gone once the advisor has answered.
        if (c.code == TALVIN_CMD_ACCOUNT) sim::CreateBlock(TALVIN_BLOCK_ACCOUNT, 64);
        ScriptedAdvisor advisor([](TalvinControlBlock* b, int32_t) {
            b->errorCode = 4066;
            std::snprintf(b->errorText, sizeof b->errorText, "history not ready");
            sim::RemoveBlock(TALVIN_BLOCK_ACCOUNT);
            return 1;
        });
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(advisor.taken, std::vector<int32_t>{c.code});
        EXPECT_EQ(JournalEntries(), (std::vector<std::string>{Entry("history not ready", 4066), c.ownLine}));
    }
}

}  // namespace
}  // namespace talvin::test
