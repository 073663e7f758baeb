#include "tool/system_message_win32.h"

#include <windows.h>

namespace talvin::tool {

std::string SystemMessage(unsigned long code) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = "error " + std::to_string(code);
    if (n && text) {
        std::string m(text, n);
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.pop_back();
        s += " (" + m + ")";
    }
    // FormatMessageA allocated this buffer itself, so LocalFree must release it, after m has
    // copied it.
    if (text) LocalFree(text);
    return s;
}

}  // namespace talvin::tool
