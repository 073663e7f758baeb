// The desktop's windows, walked the way the library walks them when it
// looks for a terminal: every top-level window of every process, hidden or
// shown, in Z-order from the top.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace talvin::winkit {

std::vector<HWND> TopLevelWindows();
// The top-level windows that belong to one process.
std::vector<HWND> WindowsOfProcess(DWORD processId);
// The top-level windows whose whole title is exactly `title`.
std::vector<HWND> WindowsTitled(const std::string& title);
// Every descendant of a window (the controls of a dialog box).
std::vector<HWND> ChildWindows(HWND parent);

// A window's title (a control's text), at most `limit` characters of it.
std::string WindowText(HWND window, size_t limit = std::string::npos);
std::string ClassName(HWND window);

}  // namespace talvin::winkit
