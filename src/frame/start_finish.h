// Starting the terminal from terminal.dat and closing it again.
#pragma once

#include <cstddef>

namespace talvin {

inline constexpr size_t TERMINAL_PATH_AREA = 250;   // 249 characters and NUL

int StartTerminal();    // Start
int FinishTerminal();   // Finish

bool StartLoop();
bool LaunchTerminal();
bool AskTerminalPath();
bool CloseTerminalWindow();

}  // namespace talvin
