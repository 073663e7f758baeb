// The library's and the advisor's texts are code page 1251 bytes; the
// tool's own texts are ASCII. So a whole output stream of the tool is 1251,
// and showing it elsewhere is one conversion of the stream.
#pragma once

#include <string>

namespace talvin::tool {

// How the tool writes its output.
enum class TextOutput {
    Readable,   // a console gets UTF-16 (WriteConsoleW); a pipe or a file the 1251 bytes as they are
    Bytes,      // the 1251 bytes as they are, wherever the output goes (--bytes, --raw)
    Utf8,       // UTF-8, wherever the output goes (--utf8)
};

// Code page 1251 bytes as UTF-8 / UTF-16; the one byte 1251 leaves
// undefined (0x98) becomes U+FFFD.
std::string Utf8From1251(const std::string& bytes);
std::u16string Utf16From1251(const std::string& bytes);
// UTF-8 (as Utf8From1251 makes it: no code point above U+FFFF) as UTF-16;
// a malformed byte becomes U+FFFD.
std::u16string Utf16FromUtf8(const std::string& utf8);

}  // namespace talvin::tool
