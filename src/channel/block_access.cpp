#include "channel/block_access.h"

#include "services/call_counters.h"

namespace talvin::detail {

OpenedBlock OpenBlock(const char* name) {
    CountAccess();
    CountPauses(1);
    os::Sleep(10);
    OpenedBlock block{os::OpenMapping(name), nullptr};
    if (block.mapping) block.view = os::MapWholeView(block.mapping);
    return block;
}

void CloseBlock(OpenedBlock block) {
    if (block.view) os::UnmapView(block.view);
    if (block.mapping) os::CloseMapping(block.mapping);
}

}  // namespace talvin::detail
