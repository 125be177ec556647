#pragma once

// What every benchmark reports its rounds with.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace kavo::bench {

// The middle value; the mean of the two middle ones for an even count; 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace kavo::bench
