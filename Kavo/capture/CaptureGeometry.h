#pragma once

#include <optional>

namespace kavo {

// An even pixel size fitted within the largest video size (2560 x 1440 by default).
struct CaptureGeometry {
    static constexpr double maxWidth = 2560;
    static constexpr double maxHeight = 1440;

    int width = 0;  // even, at least 2
    int height = 0; // even, at least 2

    // The fitted size of an area of width x height points shown at pixelScale pixels per
    // point: shrunk (never enlarged) to fit the limits, rounded down to even numbers. Nothing
    // when no usable size results.
    static std::optional<CaptureGeometry> fitted(double width, double height, double pixelScale = 1,
                                                 double maxWidth = CaptureGeometry::maxWidth,
                                                 double maxHeight = CaptureGeometry::maxHeight);

    bool operator==(const CaptureGeometry&) const = default;
};

} // namespace kavo
