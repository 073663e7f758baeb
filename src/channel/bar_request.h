// The bar request's own exchange with the advisor. Unlike the other
// commands it waits for completion inside the access that posted it, with
// the control block still mapped, and in one-second pauses.
#pragma once

#include <cstddef>

namespace talvin {

// Up to 100 accesses; the first that maps posts command 5 with the block
// symbol (`symbolLength` characters and its NUL), the timeframe and the
// number of bars, then looks at `done` after each of 30 one-second pauses.
// Returns `barCount` once `done` is 1; 0 when no access mapped or the
// advisor did not finish in those 30 seconds.
int PostBarRequest(const char* blockSymbol, size_t symbolLength, int timeframe, int barsWanted);

}  // namespace talvin
