#include "services/terminal_window.h"

#include <cstring>


namespace talvin {

namespace {
constexpr const char* kTerminalKeywords[] = {"METATRADER", "TELETRADER", "STRAIGHTHOLD"};
constexpr int kTitleArea = 256;

bool TitleNamesTerminal(char* title) {
    for (char* p = title; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    for (const char* keyword : kTerminalKeywords)
        if (std::strstr(title, keyword)) return true;
    return false;
}
}  // namespace

os::Window* FindTerminalWindow() {
    for (os::Window* w = os::TopWindow(); w; w = os::NextWindow(w)) {
        char title[kTitleArea];
        int n = os::WindowTitle(w, title, kTitleArea);
        if (n < 0) n = 0;
        if (n > kTitleArea - 1) n = kTitleArea - 1;
        title[n] = '\0';
        if (TitleNamesTerminal(title)) return w;
    }
    return nullptr;
}

bool TerminalOpen() { return FindTerminalWindow() != nullptr; }

}  // namespace talvin
