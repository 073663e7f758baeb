// Where the running program lives, and paths made absolute: the test and
// benchmark programs find their peers relative to themselves in the build.
#pragma once

#include <string>

namespace talvin::winkit {

// Folder of the running program's file, with a trailing backslash.
std::string ProgramFolder();
// GetFullPathNameA of the path (relative to the current folder); the path
// itself when that fails.
std::string FullPath(const std::string& path);

}  // namespace talvin::winkit
