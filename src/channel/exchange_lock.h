// Keeps the library's exchanges with the advisor apart.
//
// The control block is one mailbox. Two callers that post at once (two
// threads of a host, or two hosts on one terminal) would overwrite each
// other's command and take each other's `done`, so every exchange (post,
// completion wait and error report; the bar request with its wait and its
// copy; a list or account request) runs under one lock shared by the whole
// desktop session. The lock is taken and released inside the call: no
// handle outlives it.
//
// The wait for it is bounded like every wait of the library: long enough
// for the longest exchange a holder can be in, after which the call goes on
// without it, as the library goes on when any bound runs out. The longest is
// an account request whose control block maps only at the last of its 100
// outer attempts: 100 x 101 accesses, then a mailbox wait of 30 s and a
// completion wait of 10000 accesses, then the copy; with Windows' 15.6 ms
// timer ticks for every 10 ms pause that is about 350 s.
// The bound is one budget per export call, shared by all the takes of that
// call (HistoryKot takes the lock for each of its attempts): once it is
// spent, a later take of the same call has the lock only if it is free at
// once. A call that goes on without the lock says so: one journal line per
// call (TALVIN_JOURNAL_LOCK_TIMED_OUT, or TALVIN_JOURNAL_LOCK_UNAVAILABLE
// when the lock could not be opened at all) and a mark in its trace line.
// A holder that died inside a call leaves the lock abandoned, and the next
// caller has it at once. Uncontended, taking it costs no pause, so a single
// caller sees the same stores, pauses and results as without it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace talvin {

inline constexpr uint32_t EXCHANGE_LOCK_WAIT_MS = 600000;   // 10 minutes

class ExchangeLock {
public:
    ExchangeLock();
    ~ExchangeLock() { os::ReleaseExchangeLock(lock_); }
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    // False when the exchange goes on unprotected.
    bool Held() const { return lock_ != nullptr; }

private:
    os::Lock* lock_;
};

// The lock budget of one export call on this thread: EXCHANGE_LOCK_WAIT_MS
// for all its takes together, and at most one journal line. Outside such a
// scope every take has the whole bound and journals on its own.
class CallLockBudget {
public:
    CallLockBudget();
    ~CallLockBudget();
    CallLockBudget(const CallLockBudget&) = delete;
    CallLockBudget& operator=(const CallLockBudget&) = delete;
};

}  // namespace talvin
