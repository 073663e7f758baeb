// One access to a shared block: pause TALVIN_ACCESS_PAUSE_MS, open the mapping by name,
// map the whole view, act on it, unmap, close. Every read or write of any
// block goes through AccessBlock, so no handle or view outlives an access
// and no caller repeats these steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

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

// Every try to reach a block is bounded the same way: `attempt()` (one
// access and what the caller makes of it) is called until it returns true,
// at most TALVIN_ACCESS_ATTEMPTS times. True when one did.
template <class Try>
bool WithinAccessAttempts(Try&& attempt) {
    for (int i = 0; i < TALVIN_ACCESS_ATTEMPTS; ++i)
        if (attempt()) return true;
    return false;
}

// Copies `count` records of the named block (each sizeof(Record) bytes, at
// the block's start one after the other) through `fill(k, recordBytes)`, in
// the first access that maps and copies any. The advisor's count is not
// trusted past the view's end: it is cut to the records the view holds,
// and a count below 0 copies none. Returns the number copied; 0 when no
// access did.
template <class Record, class Fill>
int CopyBlockRecords(const char* blockName, int count, Fill&& fill) {
    int copied = 0;
    WithinAccessAttempts([&] {
        AccessBlock(blockName, 0, [&](BlockView view) {
            const size_t fits = view.size / sizeof(Record);
            int n = count < 0 ? 0 : count;
            if (static_cast<size_t>(n) > fits) n = static_cast<int>(fits);
            for (int k = 0; k < n; ++k) fill(k, view.bytes + sizeof(Record) * k);
            copied = n;
        });
        return copied != 0;
    });
    return copied;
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
