// The median and 99th percentile of a run's frame times, the figures the
// paint benchmarks report beside their baselines.
#pragma once

#include <algorithm>
#include <vector>

struct Percentiles
{
    double p50 = 0.0;
    double p99 = 0.0;
};

inline Percentiles Of(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return Percentiles{at(0.50), at(0.99)};
}
