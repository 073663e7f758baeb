/*
 * Reads through the advisor's reader and writes in binary mode, where a write counts as done once
 * fclose has flushed it without an error.
 */
#include "whole_file.h"

#include <cstdio>

#include "advisor/whole_file.h"

namespace talvin::winkit {

std::string ReadWholeFile(const std::string& path) {
    std::string out;
    advisor::ReadWholeFile(path, out);
    return out;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace talvin::winkit
