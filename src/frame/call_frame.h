// The first steps of every data and trade export.
#pragma once

namespace talvin {

// Refreshes the working folder, then tests for a terminal window; without
// one, journals "terminal closed" with 999 and returns false.
bool EnterCallFrame();

}  // namespace talvin
