/*
 * Gathers window handles through one callback, which gets the address of the caller's vector as
 * its LPARAM, and picks from them by process or title. The handles are a snapshot, so a window may
 * be gone before its handle is used.
 */
#include "windows_win32.h"

namespace talvin::winkit {

namespace {

BOOL CALLBACK Collect(HWND window, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    // TRUE asks for the next window; FALSE would end the walk.
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> found;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<HWND> WindowsOfProcess(DWORD processId) {
    std::vector<HWND> found;
    for (HWND w : TopLevelWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == processId) found.push_back(w);
    }
    return found;
}

std::vector<HWND> WindowsTitled(const std::string& title) {
    std::vector<HWND> found;
    for (HWND w : TopLevelWindows())
        if (WindowText(w) == title) found.push_back(w);
    return found;
}

std::vector<HWND> ChildWindows(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, Collect, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string WindowText(HWND window, size_t limit) {
    const int length = GetWindowTextLengthA(window);
    if (length <= 0) return std::string();
    // With a length of 40 and a limit of 10 the buffer has 11 characters, one for the null. What
    // GetWindowTextA then reports as copied sets the final size.
    const size_t wanted = static_cast<size_t>(length) < limit ? static_cast<size_t>(length) : limit;
    std::string text(wanted + 1, '\0');
    const int got = GetWindowTextA(window, &text[0], static_cast<int>(wanted + 1));
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

std::string ClassName(HWND window) {
    char name[256] = "";
    const int n = GetClassNameA(window, name, sizeof name);
    return std::string(name, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace talvin::winkit
