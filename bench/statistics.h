// Order statistics of a row's samples.
#pragma once

#include <algorithm>
#include <vector>

namespace talvin::bench {

// The value below which `fraction` of the samples lie, interpolated
// linearly between neighbours; 0 for no samples.
inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = fraction * static_cast<double>(values.size() - 1);
    const size_t lo = static_cast<size_t>(at);
    const size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (at - static_cast<double>(lo));
}

inline double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

}  // namespace talvin::bench
