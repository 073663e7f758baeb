/*
 * Scans top-level windows and stops at the first matching title; the open check reduces that
 * search to a yes or no.
 */
#include "services/terminal_window.h"

#include <cstring>


namespace talvin {

namespace {
constexpr const char* TERMINAL_KEYWORDS[] = {"METATRADER", "TELETRADER", "STRAIGHTHOLD"};
constexpr int TITLE_AREA = 256;

// Upper-cases the caller's buffer in place, ASCII letters only, so keywords must be in capitals.
bool TitleNamesTerminal(char* title) {
    for (char* p = title; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    for (const char* keyword : TERMINAL_KEYWORDS)
        if (std::strstr(title, keyword)) return true;
    return false;
}
}  // namespace

os::Window* FindTerminalWindow() {
    for (os::Window* w = os::TopWindow(); w; w = os::NextWindow(w)) {
        char title[TITLE_AREA];
        int n = os::WindowTitle(w, title, TITLE_AREA);
        // A negative length becomes an empty title, which matches no keyword.
        if (n < 0) n = 0;
        if (n > TITLE_AREA - 1) n = TITLE_AREA - 1;
        title[n] = '\0';
        if (TitleNamesTerminal(title)) return w;
    }
    return nullptr;
}

bool TerminalOpen() { return FindTerminalWindow() != nullptr; }

}  // namespace talvin
