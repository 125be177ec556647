#pragma once

#include "Kavo/platform/CaptureFrame.h"

#include <QRectF>

#include <chrono>
#include <optional>

namespace kavo {

enum class ColorMatrix { bt709 };
enum class ColorSpace { sRGB };

// How a capture stream shapes its frames. The writer fills in the frame format; the
// controller the region, cursor and rate.
struct StreamConfiguration {
    int width = 1920;  // output size in pixels; content is scaled to fit
    int height = 1080;
    PixelFormat pixelFormat = PixelFormat::nv12;
    ColorMatrix colorMatrix = ColorMatrix::bt709;
    ColorSpace colorSpace = ColorSpace::sRGB;
    // The part of the filter's content to record, in points relative to the content's origin
    // (absent: all of it).
    std::optional<QRectF> sourceRect;
    std::chrono::nanoseconds minimumFrameInterval{std::chrono::nanoseconds(1'000'000'000) / 60};
    bool showsCursor = true;
    int queueDepth = 8;

    bool operator==(const StreamConfiguration&) const = default;
};

} // namespace kavo
