// Text split into lines the way the library and its peers write them.
#pragma once

#include <string>
#include <vector>

namespace talvin::winkit {

// Lines split after each LF, each keeping its CR LF or LF; a last line
// without one is kept as it is.
inline std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size() - 1;
        lines.push_back(bytes.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// A line without the CRs and LFs at its end.
inline std::string WithoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

}  // namespace talvin::winkit
