// Whether a terminal runs: a top-level window whose title names one.
#pragma once

#include "platform/platform.h"

namespace talvin {

// The first window in Z-order whose title names a terminal
// (TalvinTitleNamesTerminal: its first 255 characters, a..z upper-cased,
// hold one of the keywords).
os::Window* FindTerminalWindow();
bool TerminalOpen();

}  // namespace talvin
