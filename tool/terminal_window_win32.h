// The terminal's window as the library finds it: the first top-level
// window in Z-order whose title holds a terminal keyword.
#pragma once

#include "tool/doctor_system.h"

namespace talvin::tool {

WindowSeen FindTerminalWindow();

}  // namespace talvin::tool
