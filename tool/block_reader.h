// A read-only copy of a named shared block, for `inspect` and `doctor`:
// opened with FILE_MAP_READ, mapped, copied, unmapped and closed within the
// call. Implemented by the Windows program (block_reader_win32.cpp).
#pragma once

#include <cstddef>

#include "tool/seam.h"

namespace talvin::tool {

BlockCopy ReadBlockReadOnly(const char* name, size_t wanted);

}  // namespace talvin::tool
