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
    ExchangeLock() : lock_(os::AcquireExchangeLock(EXCHANGE_LOCK_WAIT_MS)) {}
    ~ExchangeLock() { os::ReleaseExchangeLock(lock_); }
    ExchangeLock(const ExchangeLock&) = delete;
    ExchangeLock& operator=(const ExchangeLock&) = delete;

    // False when the wait ran out and the exchange goes on unprotected.
    bool Held() const { return lock_ != nullptr; }

private:
    os::Lock* lock_;
};

}  // namespace talvin
