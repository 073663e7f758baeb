#include "tool/terminal_window_win32.h"

#include <windows.h>

#include "talvin2_protocol.h"

namespace talvin::tool {

WindowSeen FindTerminalWindow() {
    WindowSeen seen;
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
        char title[TALVIN_TITLE_CHARS + 1] = {};
        const int n = GetWindowTextA(h, title, sizeof title);
        // An untitled window gives n = 0 and so an empty string.
        std::string t(title, n > 0 ? static_cast<size_t>(n) : 0);
        if (!protocol::TitleNamesTerminal(t)) continue;
        seen.found = true;
        seen.title = t;
        seen.visible = IsWindowVisible(h) != 0;
        seen.minimised = IsIconic(h) != 0;
        break;
    }
    return seen;
}

}  // namespace talvin::tool
