#include "common/terminal_window.h"

#include "talvin2_protocol.h"

namespace talvin {

os::Window* FindTerminalWindow() {
    for (os::Window* w = os::TopWindow(); w; w = os::NextWindow(w)) {
        // The title as far as the protocol looks at it, and its NUL.
        char title[TALVIN_TITLE_CHARS + 1];
        int n = os::WindowTitle(w, title, sizeof title);
        if (n < 0) n = 0;
        if (n > TALVIN_TITLE_CHARS) n = TALVIN_TITLE_CHARS;
        title[n] = '\0';
        if (TalvinTitleNamesTerminal(title)) return w;
    }
    return nullptr;
}

bool TerminalOpen() { return FindTerminalWindow() != nullptr; }

}  // namespace talvin
