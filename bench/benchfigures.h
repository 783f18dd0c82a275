#pragma once
// Small helpers the bench programs share: order statistics of measured times and
// the one line format bench/all collects, "name: value (goal: ...) ok|MISSED".

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace BenchFigures {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

inline double minimum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

/// Prints one figure against its goal; bench/all gathers these lines into its summary.
inline void figure(const std::string &name, const std::string &value, const std::string &goal, bool met)
{
    std::printf("%s: %s (goal: %s) %s\n", name.c_str(), value.c_str(), goal.c_str(), met ? "ok" : "MISSED");
    std::fflush(stdout);
}

/// printf into a std::string, for the value part of a figure.
template<typename... Args>
std::string format(const char *pattern, Args... args)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

} // namespace BenchFigures
