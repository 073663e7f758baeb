/*
 * Turns bytes into ASCII escapes and back, one byte at a time. The escaping loops read unsigned
 * char, so that byte 0xE0 compares as 224 and not as a negative number where char is signed.
 */
#include "text_escape.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace talvin::winkit {

std::string CLiteral(const std::string& bytes) {
    std::string out = "\"";
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string EscapeHex(const std::string& bytes) {
    std::string out;
    char hex[8];
    for (unsigned char c : bytes) {
        if (c >= 0x80 || c < 0x20) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string UnescapeHex(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // The tests run from left to right and stop at the terminating null, so a text that ends
        // in a lone backslash is not read past its end.
        if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
            std::isxdigit(static_cast<unsigned char>(p[3]))) {
            const char hex[3] = {p[2], p[3], 0};
            out += static_cast<char>(std::strtoul(hex, nullptr, 16));
            // Three here and one from the loop pass the four characters of "\xC0", which became
            // byte 192.
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace talvin::winkit
