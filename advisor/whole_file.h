// A file's bytes in one piece, binary mode. Header only and portable: the
// advisor and the paper terminal read their data and settings files with
// it, and the Windows kit of the test programs (tests/winkit/whole_file.h)
// reads through it too, sharing the one reader without linking anything of
// the advisor's.
#pragma once

#include <cstdio>
#include <string>

namespace talvin::advisor {

// Appends the file's bytes to `out`; false when it cannot be opened.
inline bool ReadWholeFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return true;
}

}  // namespace talvin::advisor
