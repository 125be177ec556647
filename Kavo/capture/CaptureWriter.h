#pragma once

#include "Kavo/capture/CaptureEncoding.h"

class QSettings;

namespace kavo {

// Writes the frames of one recording into an H.264 MP4 file.
class CaptureWriter {
public:
    // Whether an encoder can take this encoding now: refused when wider than the
    // "captureMaxWidth" setting; otherwise a real H.264 encoder of the exact size is opened
    // (High profile, 60 fps expected) and closed again. A hardware demand is met only by a
    // VAAPI encoder on a render node that answers.
    static bool canEncode(const CaptureEncoding& encoding);
    static bool canEncode(const CaptureEncoding& encoding, const QSettings& settings);
};

} // namespace kavo
