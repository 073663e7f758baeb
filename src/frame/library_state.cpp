/*
 * Clears the working folder, journal and random tag state through one reset call each.
 */
#include "frame/library_state.h"

#include "services/journal.h"
#include "services/working_folder.h"
#include "trading/trade_commands.h"

namespace talvin {

void ResetLibraryState() {
    ResetWorkingFolder();
    ResetJournalState();
    ResetRandomTag();
}

}  // namespace talvin
