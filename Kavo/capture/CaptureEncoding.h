#pragma once

#include "Kavo/capture/CaptureGeometry.h"

#include <vector>

namespace kavo {

// One way to encode a recording: its pixel size, average bit rate (bits per second, a
// multiple of 1000) and whether only the hardware encoder may take it.
struct CaptureEncoding {
    CaptureGeometry size;
    int bitrate = 0;
    bool requiresHardware = false;

    // The encodings to try for an area in points, from the largest size of the ladder
    // (2560 x 1440, 1920 x 1080, 1280 x 720) down, without repeated sizes.
    static std::vector<CaptureEncoding> candidates(double width, double height, double pixelScale);

    // The average bit rate for a pixel size (the field and the rule cannot share a name in C++).
    static int bitrateFor(int width, int height);

    bool operator==(const CaptureEncoding&) const = default;
};

} // namespace kavo
