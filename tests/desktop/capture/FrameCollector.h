#pragma once

#include "Kavo/platform/CaptureStreamDelegate.h"
#include "Kavo/platform/CaptureStreamOutput.h"

#include <QColor>
#include <QPoint>

#include <exception>
#include <mutex>
#include <vector>

namespace kavo::test {

// Keeps every frame a stream hands it, and checks that they arrive on the queue's thread.
class FrameCollector final : public CaptureStreamOutput {
public:
    void stream(CaptureStream& stream, const CaptureFrame& frame) override;

    std::vector<CaptureFrame> frames() const;
    int count(FrameStatus status) const;
    // The last complete frame (none: a frame without pixels).
    CaptureFrame lastComplete() const;
    void clear();

    // The colour of a pixel of a BGRA frame, or of an NV12 frame turned back into RGB.
    static QColor colourAt(const FrameBuffer& pixels, QPoint at);

private:
    mutable std::mutex m_mutex;
    std::vector<CaptureFrame> m_frames;
};

// Remembers what a stream's delegate was told.
class StopRecorder final : public CaptureStreamDelegate {
public:
    void streamDidStop(CaptureStream& stream, std::exception_ptr error) override;

    int calls = 0;
    std::exception_ptr error;
};

// Whether two colours differ by at most tolerance in each channel.
bool near(const QColor& a, const QColor& b, int tolerance = 6);

} // namespace kavo::test
