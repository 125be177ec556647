#include "Kavo/capture/CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace kavo {

std::optional<CaptureGeometry> CaptureGeometry::fitted(double width, double height, double pixelScale,
                                                       double maxWidth, double maxHeight)
{
    for (double value : {width, height, pixelScale}) {
        if (!std::isfinite(value) || !(value > 0))
            return std::nullopt;
    }
    const double pw = width * pixelScale;
    const double ph = height * pixelScale;
    if (!std::isfinite(pw) || !std::isfinite(ph))
        return std::nullopt;
    const double k = std::min({maxWidth / pw, maxHeight / ph, 1.0});
    const double w = std::floor(pw * k);
    const double h = std::floor(ph * k);
    if (!(w >= 2) || !(h >= 2))
        return std::nullopt;
    const auto even = [](double v) { return int(v) & ~1; };
    return CaptureGeometry{even(w), even(h)};
}

} // namespace kavo
