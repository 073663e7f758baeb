// The library's per-process state as a whole.
#pragma once

#include "channel/mailbox.h"
#include "common/last_error.h"
#include "common/working_folder.h"
#include "trading/trade_commands.h"

namespace talvin {

// Back to the state of a freshly loaded library: no working folder, no
// journal text kept for LastError, the trade tag sequence from its seed,
// no command of its own left unanswered.
// Tests use it between cases; the library itself never needs it.
inline void ResetLibraryState() {
    ResetWorkingFolder();
    ResetLastErrorText();
    ResetRandomTag();
    MarkAnswered();
}

}  // namespace talvin
