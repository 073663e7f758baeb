/*
 * Reads the working folder first, because the journal line for a missing terminal is written into
 * that folder.
 */
#include "frame/call_frame.h"

#include "services/journal.h"
#include "services/messages.h"
#include "services/terminal_window.h"
#include "services/working_folder.h"

namespace talvin {

bool EnterCallFrame() {
    RefreshWorkingFolder();
    if (TerminalOpen()) return true;
    JournalAppend(MSG_TERMINAL_CLOSED, RESULT_TERMINAL_CLOSED);
    return false;
}

}  // namespace talvin
