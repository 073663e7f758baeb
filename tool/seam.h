// What the Windows program hands the tool's portable code: the library's
// exports, resolved from TALVIN2.dll, and read-only copies of the shared
// blocks. The subcommands (commands.h) and the doctor's view of the machine
// (doctor_system.h) both take them, and neither needs the other for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "talvin2.h"

namespace talvin::tool {

// The library's exports: one member per row of TALVIN_EXPORT_TABLE, as in
// TalvinExports of talvin2_loader.h, which the Windows program fills them
// from. That header needs <windows.h>; this one must build natively.
struct Exports {
#define TALVIN_TOOL_EXPORT_MEMBER_(name, ordinal, bytes, result, params) Talvin##name##Fn name = nullptr;
    TALVIN_EXPORT_TABLE(TALVIN_TOOL_EXPORT_MEMBER_)
#undef TALVIN_TOOL_EXPORT_MEMBER_
};

// A read-only look at a named block.
struct BlockCopy {
    bool exists = false;      // the mapping could be opened and mapped for reading
    bool openedOnly = false;  // it could be opened, but not mapped
    size_t viewBound = 0;     // bytes of the view that may be read (page-rounded)
    uint64_t size = 0;        // the mapping's own size when the system tells it, else 0
    std::vector<uint8_t> bytes;   // the first min(viewBound, wanted) bytes
};

}  // namespace talvin::tool
