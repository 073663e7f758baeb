// The benchmark programs' command lines: "--name value" pairs and bare
// "--flag"s after argv[0].
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace talvin::bench {

// Keeps the words after argv[0] and searches them anew at each question, so order does not matter
// and the first of two equal names wins; a name that is the last word has no value and gives the
// fallback.
struct Arguments {
    std::vector<std::string> words;

    bool Has(const char* flag) const {
        return std::find(words.begin(), words.end(), flag) != words.end();
    }
    std::string Get(const char* name, const std::string& fallback) const {
        for (size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == name) return words[i + 1];
        return fallback;
    }
    long long GetInt(const char* name, long long fallback) const {
        const std::string v = Get(name, "");
        if (v.empty()) return fallback;
        return std::strtoll(v.c_str(), nullptr, 10);
    }
};

inline Arguments ReadArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) a.words.emplace_back(argv[i]);
    return a;
}

}  // namespace talvin::bench
