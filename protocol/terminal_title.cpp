#include "talvin2_protocol.h"

#include <cstring>

namespace {
constexpr const char* TERMINAL_KEYWORDS[TALVIN_TERMINAL_KEYWORD_COUNT] = {TALVIN_TERMINAL_KEYWORDS};
}  // namespace

extern "C" int TalvinTitleBytesNameTerminal(const char* title, size_t length) {
    // A window's title is looked at as far as the library's 256-byte area
    // for it reaches: 255 characters and the NUL.
    char upper[TALVIN_TITLE_CHARS + 1];
    size_t n = 0;
    for (; n < length && n < TALVIN_TITLE_CHARS && title[n]; ++n) {
        const char c = title[n];
        upper[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    upper[n] = '\0';
    for (const char* keyword : TERMINAL_KEYWORDS)
        if (std::strstr(upper, keyword)) return 1;
    return 0;
}

extern "C" int TalvinTitleNamesTerminal(const char* title) {
    return TalvinTitleBytesNameTerminal(title, TALVIN_TITLE_CHARS);
}
