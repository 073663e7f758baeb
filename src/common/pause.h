// The library's one way of waiting whole seconds.
#pragma once

#include "common/call_counters.h"
#include "platform/platform.h"

namespace talvin {

// n seconds as n*10 pauses of 100 ms; nothing for n <= 0.
inline void PauseSeconds(int n) {
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 10; ++k) {
            CountPauses(1);
            os::Sleep(100);
        }
}

}  // namespace talvin
