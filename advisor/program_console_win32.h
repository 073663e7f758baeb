// What the Windows programs that carry the advisor (the paper terminal and
// the MQL4 test terminal) need around their window: a console to print their
// help and complaints to, or a message box when they have none, and the
// folder they were started from.
#pragma once

#include <string>

namespace talvin::advisor {

// Standard handles come with a shell's redirection (and always under Wine);
// a program started from a Windows console gets none, so it joins that
// console to print there. True when output has somewhere to go.
bool FindConsole();

// `text` on standard error as "PROGRAM: text" when FindConsole found a
// console, else in an error box with `caption`.
void Complain(const char* program, const char* caption, const std::string& text);

// True for a file (not a folder) at `path`.
bool FileExists(const std::string& path);

// The folder of the running program's .exe, without the last separator.
std::string ProgramFolder();

}  // namespace talvin::advisor
