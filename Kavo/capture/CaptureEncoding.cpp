#include "Kavo/capture/CaptureEncoding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavo {

namespace {
constexpr std::array<std::array<double, 2>, 3> ladder{{{2560, 1440}, {1920, 1080}, {1280, 720}}};
constexpr long long fullHDPixels = 1920LL * 1080LL;
} // namespace

std::vector<CaptureEncoding> CaptureEncoding::candidates(double width, double height, double pixelScale)
{
    std::vector<CaptureEncoding> result;
    for (const auto& [maxWidth, maxHeight] : ladder) {
        const auto size = CaptureGeometry::fitted(width, height, pixelScale, maxWidth, maxHeight);
        if (!size)
            continue;
        const bool seen = std::any_of(result.begin(), result.end(),
                                      [&](const CaptureEncoding& e) { return e.size == *size; });
        if (seen)
            continue;
        const long long pixels = static_cast<long long>(size->width) * size->height;
        result.push_back({*size, bitrateFor(size->width, size->height), pixels > fullHDPixels});
    }
    return result;
}

int CaptureEncoding::bitrateFor(int width, int height)
{
    const long long p = static_cast<long long>(width) * height;
    const double pixels = static_cast<double>(p);
    if (p > fullHDPixels)
        return int(std::round(pixels * 6000000.0 / 3686400.0 / 1000.0)) * 1000;
    if (p > 921600)
        return int(std::round(pixels * 4000000.0 / 2073600.0 / 1000.0)) * 1000;
    return int(std::ceil(6000000.0 * std::pow(pixels / 2073600.0, 0.95) / 1000.0)) * 1000;
}

} // namespace kavo
