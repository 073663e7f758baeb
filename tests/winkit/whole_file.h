// A file read or written in one piece, byte for byte (binary mode).
#pragma once

#include <string>

namespace talvin::winkit {

// The file's bytes; "" when it cannot be opened.
std::string ReadWholeFile(const std::string& path);
// Creates or replaces the file; false when any byte was not written.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace talvin::winkit
