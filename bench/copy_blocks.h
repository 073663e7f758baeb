// The copy benchmark's view of the platform it runs on: named blocks that
// the library's CopyBars / CopyPositions then open by name, and the user's
// regional settings. Two implementations: copy_blocks_sim.cpp (native, the
// simulated platform) and copy_blocks_win32.cpp (real named mappings).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace talvin::bench {

// What the rows of the table are labelled with.
const char* PlatformName();

// Creates (or replaces) a zero-filled named block of `size` bytes and returns
// its bytes, writable; null on failure. The block lives until the program ends.
uint8_t* CreateNamedBlock(const char* name, size_t size);

// Regional settings the copy can run under: the platform's own, plus on the
// simulated platform the Russian ones. Select(i) makes entry i current.
std::vector<std::string> LocaleChoices();
void SelectLocale(size_t index);

}  // namespace talvin::bench
