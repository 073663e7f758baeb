// Bytes of code page 1251 (or any bytes) carried as plain ASCII: through a
// command line, whose code page conversion would touch them, and into a
// report, where they must stay readable.
#pragma once

#include <string>

namespace talvin::winkit {

// A C string literal of the bytes: quotes around, \" \\ \n \r, and \xNN
// for every other byte below 0x20 or from 0x7F up.
std::string CLiteral(const std::string& bytes);

// Bytes below 0x20 and from 0x80 up as \xNN, the rest as they are: the
// form UnescapeHex reads back.
std::string EscapeHex(const std::string& bytes);

// Every \xNN (two hex digits) turned into its byte; all else kept.
std::string UnescapeHex(const char* text);

}  // namespace talvin::winkit
