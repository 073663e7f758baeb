// Bar files in the common Date,Time,Open,High,Low,Close,Volume layout, as
// terminals export them:
//
//   2024.01.02,00:00,1.10340,1.10450,1.10200,1.10400,1234
//
// The first line may be a header (any line whose first field is not a
// date). Fields may be split by commas, semicolons or tabs. Dates as
// 2024.01.02, 2024-01-02, 2024/01/02 or 20240102; times as 00:00 or
// 00:00:00. Also taken: date and time in one field (6 fields with volume,
// 5 without), no volume (6 fields whose second is a time), and extra
// columns after the volume (tick volume, real volume, spread), which are
// ignored. The volume may have decimals; it is rounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "papertrade/engine/bar_series.h"

namespace talvin::paper {

struct CsvBars {
    std::vector<Bar> bars;       // oldest first, prices in points of `digits`
    int digits = 0;              // the most decimals any price was written with
    int32_t period = 60;         // seconds: the shortest step between two bars
    bool hadHeader = false;
    std::string error;           // empty on success: "line 7: high below close"
};

// digits: the price grid to use; without it the file's own decimals decide.
// period: the bar length in seconds; without it the shortest step decides
// (60 when the file holds one bar).
CsvBars ParseCsvBars(const std::string& text, std::optional<int> digits = std::nullopt,
                     std::optional<int32_t> period = std::nullopt);

// Reads the file, then ParseCsvBars; a file that cannot be read is an error.
CsvBars LoadCsvBars(const std::string& path, std::optional<int> digits = std::nullopt,
                    std::optional<int32_t> period = std::nullopt);

}  // namespace talvin::paper
