// Whether a terminal runs: a top-level window whose title names one.
#pragma once

#include "platform/platform.h"

namespace talvin {

inline constexpr int RESULT_TERMINAL_CLOSED = 999;

// The first window in Z-order whose upper-cased title (its first 255
// characters) holds "METATRADER", "TELETRADER" or "STRAIGHTHOLD".
os::Window* FindTerminalWindow();
bool TerminalOpen();

// n seconds as n*10 pauses of 100 ms; nothing for n <= 0.
void PauseSeconds(int n);

// First steps of an export: refresh the working folder, then test for a
// terminal window; without one, journal "terminal closed" with 999 and
// return false.
bool EnterCallFrame();

}  // namespace talvin
