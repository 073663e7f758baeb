/*
 * Both functions trim by moving two indexes inward and upper-case byte by byte, outside the C
 * locale. One edits the caller's buffer; the other leaves its input alone and fills a bounded one.
 */
#include "channel/symbol.h"

#include <cstring>

namespace talvin {

namespace {
// Taking the byte unsigned keeps 0x80..0xFF above the limit; as signed values they would be
// negative and trimmed away.
bool IsTrimmed(unsigned char c) { return c <= 0x20; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

char* TrimAndUpperCase(char* text, size_t* length) {
    size_t n = std::strlen(text);
    size_t begin = 0;
    while (begin < n && IsTrimmed(static_cast<unsigned char>(text[begin]))) ++begin;
    while (n > begin && IsTrimmed(static_cast<unsigned char>(text[n - 1]))) --n;
    text[n] = '\0';
    for (size_t i = begin; i < n; ++i) text[i] = UpperAscii(text[i]);
    if (length) *length = n - begin;
    return text + begin;
}

size_t ToBlockSymbol(const char* hostSymbol, char* out, size_t capacity) {
    if (!hostSymbol) hostSymbol = "";
    const size_t n = std::strlen(hostSymbol);
    size_t begin = 0, end = n;
    while (begin < end && IsTrimmed(static_cast<unsigned char>(hostSymbol[begin]))) ++begin;
    while (end > begin && IsTrimmed(static_cast<unsigned char>(hostSymbol[end - 1]))) --end;
    const char* s = hostSymbol + begin;
    const size_t len = end - begin;

    size_t produced = 0;
    // Counts characters even when they no longer fit. The test for capacity 0 comes first because
    // capacity - 1 would wrap.
    auto emit = [&](char c) {
        if (capacity > 0 && produced < capacity - 1) out[produced] = UpperAscii(c);
        ++produced;
    };
    if (std::memchr(s, '/', len)) {
        for (size_t i = 0; i < 3 && i < len; ++i) emit(s[i]);
        for (size_t i = 4; i < 7 && i < len; ++i) emit(s[i]);
    } else {
        for (size_t i = 0; i < len; ++i) emit(s[i]);
    }
    // With capacity 4, "EURUSD" leaves "EUR", the NUL at index 3, and 6 as the result.
    if (capacity > 0) out[produced < capacity ? produced : capacity - 1] = '\0';
    return produced;
}

}  // namespace talvin
