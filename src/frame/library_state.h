// The library's per-process state as a whole.
#pragma once

namespace talvin {

// Back to the state of a freshly loaded library: no working folder, no
// journal text kept for LastError, the trade tag sequence from its seed.
// Tests use it between cases; the library itself never needs it.
void ResetLibraryState();

}  // namespace talvin
