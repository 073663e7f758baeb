// Progress and tables on standard output, flushed line by line: the
// scripts that run the benchmarks under Wine show them as they come.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace talvin::bench {

inline void Out(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
inline void Out(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace talvin::bench
