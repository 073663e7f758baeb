/*
 * Wraps two Win32 path calls so that a failed call or a path too long for the buffer gives a
 * fallback, not a cut path.
 */
#include "program_paths_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace talvin::winkit {

std::string ProgramFolder() {
    char path[MAX_PATH * 2];
    // A path that was cut returns the full buffer size, so that counts as failure.
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string p(path, n < sizeof path ? n : 0);
    const size_t slash = p.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    if (n == 0 || n >= sizeof buffer) return path;
    return std::string(buffer, n);
}

}  // namespace talvin::winkit
