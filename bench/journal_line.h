// The library's journal line as the soak reads it back.
#pragma once

#include <cstdlib>
#include <string>

namespace talvin::bench {

// "<date-time> * <message> (<error>: <code>) \r\n", the word for error in
// Russian: message and code, false when the line has another shape.
inline bool ParseJournalLine(const std::string& line, std::string* message, int* code) {
    // The Russian word for error in code page 1251.
    static const std::string CODE_INTRO = " (\xEE\xF8\xE8\xE1\xEA\xE0: ";
    static const std::string END = ") \r\n";
    const size_t star = line.find(" * ");
    const size_t intro = line.rfind(CODE_INTRO);
    if (star == std::string::npos || intro == std::string::npos || intro < star + 3) return false;
    if (line.size() < END.size() || line.compare(line.size() - END.size(), END.size(), END) != 0)
        return false;
    const std::string number = line.substr(intro + CODE_INTRO.size(),
                                           line.size() - END.size() - intro - CODE_INTRO.size());
    char* end = nullptr;
    const long v = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0') return false;
    *message = line.substr(star + 3, intro - star - 3);
    *code = static_cast<int>(v);
    return true;
}

}  // namespace talvin::bench
