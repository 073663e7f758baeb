/*
 * Copies bytes as text with control bytes written as hex, so a line feed becomes \x0A, and returns
 * the full length needed even when the output is cut off.
 */
#include "talvin2_protocol.h"

extern "C" size_t TalvinShowBytes(const char* bytes, size_t length, char* out, size_t capacity) {
    static const char HEX[] = "0123456789ABCDEF";
    size_t n = 0;
    auto put = [&](char c) {
        // Counting goes on past the end of the buffer; one place is kept for the NUL.
        if (capacity > 0 && n < capacity - 1) out[n] = c;
        ++n;
    };
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7F) {
            put('\\');
            put('x');
            put(HEX[c >> 4]);
            put(HEX[c & 15]);
        } else {
            put(static_cast<char>(c));
        }
    }
    if (capacity > 0) out[n < capacity - 1 ? n : capacity - 1] = '\0';
    return n;
}
