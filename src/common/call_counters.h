// What the current call has done so far, for the call trace: block
// accesses, pauses, the code of the last journal line it wrote, and the
// exchanges it made without the exchange lock. Kept
// per thread, so that calls running at once on two threads count apart.
#pragma once

#include <cstdint>

namespace talvin {

struct CallCounters {
    uint32_t accesses = 0;
    uint32_t pauses = 0;
    uint32_t journalLines = 0;
    int32_t lastJournalCode = 0;
    uint32_t unlockedExchanges = 0;   // exchanges that went on without the lock
};

CallCounters& ThisThreadCounters();

inline void CountAccess() { ++ThisThreadCounters().accesses; }
inline void CountPauses(uint32_t n) { ThisThreadCounters().pauses += n; }
inline void CountUnlockedExchange() { ++ThisThreadCounters().unlockedExchanges; }
inline void CountJournalLine(int32_t code) {
    CallCounters& c = ThisThreadCounters();
    ++c.journalLines;
    c.lastJournalCode = code;
}

}  // namespace talvin
