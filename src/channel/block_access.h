// One access to a shared block: pause 10 ms, open the mapping by name,
// map the whole view, act on it, unmap, close. Every read or write of any
// block goes through AccessBlock, so no handle or view outlives an access
// and no caller repeats these steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "talvin2_blocks.h"

namespace talvin {

struct BlockView {
    uint8_t* bytes;
    size_t size;   // how much may be read at most (page-rounded under Windows)
};

enum class Access {
    NotOpened,   // no such block
    NotMapped,   // opened, but no view (or a view too small for the access)
    Done,        // the action ran on the view
};

namespace detail {
struct OpenedBlock {
    os::Mapping* mapping;
    void* view;
};
// Pause, open and map; mapping null when not opened, view null when not mapped.
OpenedBlock OpenBlock(const char* name);
void CloseBlock(OpenedBlock block);
}  // namespace detail

// `act(BlockView)` runs while the view is mapped. An access that needs at
// least `minSize` bytes treats a smaller view as one that did not map.
template <class Act>
Access AccessBlock(const char* name, size_t minSize, Act&& act) {
    detail::OpenedBlock block = detail::OpenBlock(name);
    if (!block.mapping) return Access::NotOpened;
    if (!block.view) {
        detail::CloseBlock(block);
        return Access::NotMapped;
    }
    BlockView view{static_cast<uint8_t*>(block.view), os::ViewSizeBound(block.view)};
    Access result = Access::NotMapped;
    if (view.size >= minSize) {
        act(view);
        result = Access::Done;
    }
    detail::CloseBlock(block);
    return result;
}

// The control block, laid over the view.
template <class Act>
Access AccessControlBlock(Act&& act) {
    return AccessBlock(TALVIN_BLOCK_CONTROL, TALVIN_CONTROL_BLOCK_MIN_SIZE,
                       [&](BlockView view) {
                           act(reinterpret_cast<TalvinControlBlock*>(view.bytes));
                       });
}

}  // namespace talvin
