// Window texts read as UTF-16, so that a box is read as a user sees it
// whatever the system's code page: the library's 1251 texts must show as
// 1251 on every system, not as the ANSI code page makes of their bytes.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace talvin::harness::wide {

inline std::wstring From1251(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    const int n = MultiByteToWideChar(1251, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring w(n > 0 ? n : 0, L'\0');
    if (n > 0) MultiByteToWideChar(1251, 0, bytes.data(), static_cast<int>(bytes.size()), &w[0], n);
    return w;
}

// As 1251 bytes; a character 1251 has not becomes '?', never a look-alike.
inline std::string To1251(const std::wstring& w) {
    if (w.empty()) return std::string();
    const int n = WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      "?", nullptr);
    std::string s(n > 0 ? n : 0, '\0');
    if (n > 0) {
        WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), &s[0], n, "?",
                            nullptr);
    }
    return s;
}

// Printable ASCII as it is (a backslash doubled), every other code unit
// as \uXXXX.
inline std::string Escaped(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) {
        if (c == L'\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned>(c));
            out += b;
        }
    }
    return out;
}

inline std::wstring WindowTextW(HWND window) {
    const int n = GetWindowTextLengthW(window);
    std::wstring w(n > 0 ? n + 1 : 1, L'\0');
    const int got = GetWindowTextW(window, &w[0], static_cast<int>(w.size()));
    w.resize(got > 0 ? got : 0);
    return w;
}

}  // namespace talvin::harness::wide
