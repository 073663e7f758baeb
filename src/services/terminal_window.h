// Whether a terminal runs: a top-level window whose title names one.
#pragma once

#include "platform/platform.h"
#include "talvin2.h"

namespace talvin {

inline constexpr int RESULT_TERMINAL_CLOSED = TALVIN_TERMINAL_CLOSED;

// The first window in Z-order whose upper-cased title (its first 255
// characters) holds "METATRADER", "TELETRADER" or "STRAIGHTHOLD".
os::Window* FindTerminalWindow();
bool TerminalOpen();

}  // namespace talvin
