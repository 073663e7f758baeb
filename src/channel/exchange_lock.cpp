#include "channel/exchange_lock.h"

#include "common/call_counters.h"
#include "common/journal.h"
#include "common/messages.h"
#include "talvin2.h"

namespace talvin {

namespace {
struct Budget {
    int depth = 0;               // CallLockBudget scopes open on this thread
    uint32_t leftMs = 0;         // what the call may still wait
    bool journalled = false;     // the call has said it went on unprotected
};

Budget& ThisThreadBudget() {
    static thread_local Budget budget;
    return budget;
}

uint64_t MillisecondsSince(uint64_t startMicros) { return (os::MonotonicMicroseconds() - startMicros) / 1000u; }
}  // namespace

CallLockBudget::CallLockBudget() {
    Budget& b = ThisThreadBudget();
    if (b.depth++ > 0) return;   // a call inside a call keeps the outer budget
    b.leftMs = EXCHANGE_LOCK_WAIT_MS;
    b.journalled = false;
}

CallLockBudget::~CallLockBudget() { --ThisThreadBudget().depth; }

ExchangeLock::ExchangeLock() {
    Budget& b = ThisThreadBudget();
    const bool inCall = b.depth > 0;
    const uint32_t wait = inCall ? b.leftMs : EXCHANGE_LOCK_WAIT_MS;
    const uint64_t start = os::MonotonicMicroseconds();
    os::LockRefusal refusal = os::LockRefusal::None;
    lock_ = os::AcquireExchangeLock(wait, &refusal);
    if (inCall) {
        const uint64_t waited = MillisecondsSince(start);
        b.leftMs = waited >= b.leftMs ? 0 : b.leftMs - static_cast<uint32_t>(waited);
        // The wait ran out: nothing is left for a later take of this call,
        // whatever the clock measured.
        if (refusal == os::LockRefusal::TimedOut) b.leftMs = 0;
    }
    if (lock_ != nullptr) return;
    CountUnlockedExchange();
    if (inCall && b.journalled) return;
    if (inCall) b.journalled = true;
    if (refusal == os::LockRefusal::TimedOut)
        JournalAppend(MSG_LOCK_TIMED_OUT, TALVIN_JOURNAL_LOCK_TIMED_OUT);
    else
        JournalAppend(MSG_LOCK_UNAVAILABLE, TALVIN_JOURNAL_LOCK_UNAVAILABLE);
}

}  // namespace talvin
