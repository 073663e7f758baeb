/*
 * Opens and closes one access to a named block, counting the access and its pause before the open
 * can fail.
 */
#include "channel/block_access.h"

#include "common/call_counters.h"

namespace talvin::detail {

OpenedBlock OpenBlock(const char* name) {
    CountAccess();
    CountPauses(1);
    os::Sleep(TALVIN_ACCESS_PAUSE_MS);
    OpenedBlock block{os::OpenMapping(name), nullptr};
    if (block.mapping) block.view = os::MapWholeView(block.mapping);
    return block;
}

// Unmaps before closing, and also takes a block that was opened but not mapped.
void CloseBlock(OpenedBlock block) {
    if (block.view) os::UnmapView(block.view);
    if (block.mapping) os::CloseMapping(block.mapping);
}

}  // namespace talvin::detail
