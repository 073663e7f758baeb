// The lock that keeps exchanges with the advisor apart: which exports take
// it, that the advisor only ever sees a command while its caller holds it,
// and how a caller waits for another holder.
#include <functional>
#include <string>
#include <vector>

#include "channel/exchange_lock.h"
#include "library_fixture.h"
#include "common/messages.h"

namespace talvin::test {
namespace {

class ExchangeLockTest : public LibraryTest {
protected:
    // A terminal whose advisor answers every command at once, noting how
    // deep the library's lock was when it took each.
    void AnsweringTerminal() {
        TalvinControlBlock* cb = Terminal();
        cb->openCount = cb->historyCount = -1;   // lists missing: both requests post
        sim::CreateBlock(TALVIN_BLOCK_BARS, 48 * 10);
        sim::CreateBlock(TALVIN_BLOCK_HISTORY, 144 * 10);
        sim::CreateBlock(TALVIN_BLOCK_OPEN, 144 * 10);
        auto* account = reinterpret_cast<double*>(sim::CreateBlock(TALVIN_BLOCK_ACCOUNT, 64));
        account[0] = 0.0;   // implausible: Account posts its refresh
        advisor_ = std::make_unique<ScriptedAdvisor>([this](TalvinControlBlock* cb, int32_t code) {
            depthAtTake_.push_back(sim::LockDepth());
            if (code == TALVIN_CMD_BARS) cb->barCount = 2;
            if (code == TALVIN_CMD_OPEN) cb->openCount = 1;
            if (code == TALVIN_CMD_HISTORY) cb->historyCount = 1;
            cb->errorCode = 0;
            return 1;
        });
    }
    std::unique_ptr<ScriptedAdvisor> advisor_;
    std::vector<int> depthAtTake_;
};

struct Call {
    const char* name;
    std::function<int()> call;
    bool exchanges;   // talks to the advisor through the mailbox
};

std::vector<Call> EveryExport() {
    static TalvinBar bars[10];
    static TalvinPosition positions[10];
    static TalvinAccount account;
    static double v1, v2, t;
    return {
        {"HistoryKot", [] { return HistoryKot("EUR/USD", 60, 2, bars); }, true},
        {"HistoryPos", [] { return HistoryPos(positions); }, true},
        {"Account", [] { return Account(&account); }, true},
        {"OpenPos", [] { return OpenPos(positions); }, true},
        {"NewPos", [] { return NewPos("EUR/USD", 0, 0, 0.1, 0, 0); }, true},
        {"ClosePos", [] { return ClosePos(1); }, true},
        {"ClosePosParam", [] { return ClosePosParam(1, 0, 0.05); }, true},
        {"ModifyOrder", [] { return ModifyOrder(1, 1.1, 1.0, 1.2); }, true},
        {"DeletePos", [] { return DeletePos(1); }, true},
        {"ClearCash", [] { return ClearCash(); }, true},
        {"TikKot", [] { return TikKot("EUR/USD", &v1, &v2, &t); }, false},
        {"LastTime", [] { return static_cast<int>(LastTime()); }, false},
        {"Diagnoz", [] { return Diagnoz(); }, false},
        {"LastError", [] { return LastError() ? 0 : 1; }, false},
        {"Finish", [] { return 0; }, false},   // closes windows only; not run here
    };
}

TEST_F(ExchangeLockTest, EveryExchangeRunsUnderTheLockAndReleasesIt) {
    for (const Call& c : EveryExport()) {
        SCOPED_TRACE(c.name);
        sim::Reset();
        ResetLibraryState();
        sim::SetCurrentDirectory(FOLDER);
        depthAtTake_.clear();
        AnsweringTerminal();
        const uint64_t before = sim::LockAcquisitions();
        c.call();
        EXPECT_EQ(sim::LockDepth(), 0);
        if (c.exchanges) {
            EXPECT_GE(sim::LockAcquisitions() - before, 1u);
            if (std::string(c.name) != "ClearCash") {
                EXPECT_FALSE(depthAtTake_.empty()) << "nothing was posted";
            }
            for (int depth : depthAtTake_) EXPECT_EQ(depth, 1) << "the advisor saw a command posted without the lock";
        } else {
            EXPECT_EQ(sim::LockAcquisitions(), before) << "a plain read takes no lock";
            EXPECT_TRUE(depthAtTake_.empty());
        }
        advisor_.reset();
    }
}

TEST_F(ExchangeLockTest, AnotherHolderIsWaitedForThenTheCommandGoes) {
    TalvinControlBlock* cb = Terminal();
    uint64_t postedAt = 0;
    ScriptedAdvisor advisor([&](TalvinControlBlock*, int32_t) {
        if (postedAt == 0) postedAt = sim::NowMs();
        return 1;
    });
    sim::HoldLockElsewhere(sim::NowMs() + 7000);
    const uint64_t sleepsBefore = sim::SleepCalls();
    EXPECT_EQ(ClosePos(5), 0);
    EXPECT_EQ(sim::LockWaitMs(), 7000u);
    EXPECT_GE(postedAt, 7000u) << "nothing was written before the other holder let go";
    EXPECT_EQ(cb->posNumber, 5);
    // The wait is a blocking wait, not pauses of the library's own.
    EXPECT_LE(sim::SleepCalls() - sleepsBefore, 3u);
}

TEST_F(ExchangeLockTest, WaitIsBoundedThenTheCallGoesOn) {
    Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock*, int32_t) { return 1; });
    sim::HoldLockElsewhere(UINT64_MAX - 1);   // a holder that never lets go
    EXPECT_EQ(DeletePos(3), 0);
    EXPECT_EQ(sim::LockWaitMs(), EXCHANGE_LOCK_WAIT_MS);
    EXPECT_EQ(advisor.taken, std::vector<int32_t>{TALVIN_CMD_DELETE});
    // Going on without the lock is said, once.
    EXPECT_EQ(JournalEntries(),
              std::vector<std::string>{Entry(MSG_LOCK_TIMED_OUT, TALVIN_JOURNAL_LOCK_TIMED_OUT)});
    // The bound covers the longest exchange, an account request: 100 outer
    // attempts of 101 accesses, a 30 s mailbox wait, 10000 completion
    // accesses and the copy's 100, each access a pause of up to 16 ms.
    EXPECT_GE(EXCHANGE_LOCK_WAIT_MS, (100u * 101u + 10000u + 100u) * 16u + 30000u * 11u / 10u);
}

TEST_F(ExchangeLockTest, LockOfAHostThatDiedIsTakenAtOnce) {
    Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock*, int32_t) { return 1; });
    sim::AbandonLockElsewhere();
    const uint64_t start = sim::NowMs();
    EXPECT_EQ(ModifyOrder(4, 1.1, 1.0, 1.2), 0);
    EXPECT_EQ(sim::LockWaitMs(), 0u);
    EXPECT_LT(sim::NowMs() - start, 1000u);
}

TEST_F(ExchangeLockTest, LockThatCannotBeHadChangesNothingElse) {
    Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock*, int32_t) { return 1; });
    sim::FailCall(sim::Op::AcquireLock, 1, true);
    EXPECT_EQ(ClosePos(2), 0);
    EXPECT_EQ(ClearCash(), 0);
    EXPECT_EQ(advisor.taken, std::vector<int32_t>{TALVIN_CMD_CLOSE});
    // Never silent: each call says once that it went on without the lock.
    const std::string unavailable = Entry(MSG_LOCK_UNAVAILABLE, TALVIN_JOURNAL_LOCK_UNAVAILABLE);
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{unavailable, unavailable}));
}

// HistoryKot takes the lock for each of its ten attempts and once more for
// its final report: all eleven share one bound, and the call says once that
// it went on without the lock. The next call has a bound of its own.
TEST_F(ExchangeLockTest, OneBoundPerCallForAllItsTakes) {
    Terminal();
    sim::CreateBlock(TALVIN_BLOCK_BARS, 48 * 10);
    ScriptedAdvisor advisor([](TalvinControlBlock* cb, int32_t) {
        cb->barCount = 0;   // never enough bars: every attempt runs
        cb->errorCode = 0;
        return 1;
    });
    static TalvinBar bars[10];
    sim::HoldLockElsewhere(UINT64_MAX - 1);
    EXPECT_EQ(HistoryKot("EUR/USD", 60, 10, bars), 0);
    EXPECT_EQ(advisor.taken.size(), static_cast<size_t>(TALVIN_BAR_ATTEMPTS));
    EXPECT_EQ(sim::LockWaitMs(), EXCHANGE_LOCK_WAIT_MS);
    const std::string timedOut = Entry(MSG_LOCK_TIMED_OUT, TALVIN_JOURNAL_LOCK_TIMED_OUT);
    EXPECT_EQ(JournalEntries(), std::vector<std::string>{timedOut});

    EXPECT_EQ(HistoryKot("EUR/USD", 60, 10, bars), 0);
    EXPECT_EQ(sim::LockWaitMs(), 2 * EXCHANGE_LOCK_WAIT_MS);
    EXPECT_EQ(JournalEntries(), (std::vector<std::string>{timedOut, timedOut}));
}

// Another holder that takes the lock again while each attempt waits for
// its bars: every take of the call waits for it, and all the waits together
// stay within the one bound.
TEST_F(ExchangeLockTest, WaitsOfOneCallAddUpToTheBoundAtMost) {
    Terminal();
    sim::CreateBlock(TALVIN_BLOCK_BARS, 48 * 10);
    constexpr uint64_t HOLD_MS = 4 * 60 * 1000;
    ScriptedAdvisor advisor([](TalvinControlBlock* cb, int32_t) {
        cb->barCount = 0;
        cb->errorCode = 0;
        sim::HoldLockElsewhere(sim::NowMs() + HOLD_MS);   // taken by the other host as soon as it is free
        return 1;
    });
    static TalvinBar bars[10];
    EXPECT_EQ(HistoryKot("EUR/USD", 60, 10, bars), 0);
    EXPECT_EQ(sim::LockWaitMs(), EXCHANGE_LOCK_WAIT_MS);
    // Two takes had the lock after a wait of about 4 minutes each; the
    // third had the rest and went on without it, as did every later one.
    EXPECT_EQ(advisor.taken.size(), static_cast<size_t>(TALVIN_BAR_ATTEMPTS));
    EXPECT_EQ(JournalEntries(),
              std::vector<std::string>{Entry(MSG_LOCK_TIMED_OUT, TALVIN_JOURNAL_LOCK_TIMED_OUT)});
}

// The trace line of a call that went on without the lock carries a mark;
// a call that had it is traced as always.
TEST_F(ExchangeLockTest, TraceLineMarksAnExchangeWithoutTheLock) {
    Terminal();
    ScriptedAdvisor advisor([](TalvinControlBlock*, int32_t) { return 1; });
    constexpr char TRACE_PATH[] = "C:\\logs\\trace.txt";
    sim::SetEnvironment("TALVIN2_TRACE", TRACE_PATH);
    EXPECT_EQ(ClosePos(1), 0);
    sim::HoldLockElsewhere(UINT64_MAX - 1);
    EXPECT_EQ(DeletePos(3), 0);
    const std::string trace = sim::FileBytes(TRACE_PATH);
    const size_t firstEnd = trace.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string first = trace.substr(0, firstEnd);
    const std::string second = trace.substr(firstEnd + 2);
    EXPECT_EQ(first.find("unlocked="), std::string::npos) << first;
    EXPECT_EQ(first.back(), '\t') << "empty journal field, nothing after it";
    const std::string tail = "\tjournal=" + std::to_string(TALVIN_JOURNAL_LOCK_TIMED_OUT) + "\tunlocked=1\r\n";
    ASSERT_GE(second.size(), tail.size());
    EXPECT_EQ(second.substr(second.size() - tail.size()), tail) << second;
}

}  // namespace
}  // namespace talvin::test
