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
    EXPECT_TRUE(JournalEntries().empty());
}

}  // namespace
}  // namespace talvin::test
