/*
 * Blocks the calling thread in short sleeps, counting each before it starts.
 */
#include "services/pause.h"

#include "platform/platform.h"
#include "services/call_counters.h"

namespace talvin {

void PauseSeconds(int n) {
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 10; ++k) {
            // Runs 20 times for n = 2.
            CountPauses(1);
            os::Sleep(100);
        }
}

}  // namespace talvin
