// Results at the edges: a late answer, a list that could not be read, an
// old failure left in the control block.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "library_fixture.h"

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
    // ClearCash gives it up too, without a line: the next one posts at once.
    EXPECT_EQ(ClearCash(), 0);
    const uint64_t sleeps = sim::SleepCalls(100);
    EXPECT_EQ(DeletePos(23), TALVIN_NOT_FINISHED);
    EXPECT_EQ(sim::SleepCalls(100), sleeps) << "no one-second pause for an answer given up";
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{givenUp});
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

}  // namespace
}  // namespace talvin::test
