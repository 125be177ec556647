#include "FrameCollector.h"

#include <algorithm>
#include <cmath>

namespace kavo::test {

void FrameCollector::stream(CaptureStream&, const CaptureFrame& frame)
{
    std::lock_guard lock(m_mutex);
    m_frames.push_back(frame);
}

std::vector<CaptureFrame> FrameCollector::frames() const
{
    std::lock_guard lock(m_mutex);
    return m_frames;
}

int FrameCollector::count(FrameStatus status) const
{
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_frames.begin(), m_frames.end(), [&](const CaptureFrame& f) { return f.status == status; }));
}

CaptureFrame FrameCollector::lastComplete() const
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it)
        if (it->status == FrameStatus::complete)
            return *it;
    return {};
}

void FrameCollector::clear()
{
    std::lock_guard lock(m_mutex);
    m_frames.clear();
}

QColor FrameCollector::colourAt(const FrameBuffer& pixels, QPoint at)
{
    if (pixels.format == PixelFormat::bgra) {
        const std::uint8_t* p = pixels.plane(0) + std::size_t(at.y()) * pixels.strides[0] + std::size_t(at.x()) * 4;
        return QColor(p[2], p[1], p[0]);
    }
    // BT.709 video range back to RGB.
    const double y = pixels.plane(0)[std::size_t(at.y()) * pixels.strides[0] + std::size_t(at.x())] - 16.0;
    const std::uint8_t* uv = pixels.plane(1) + std::size_t(at.y() / 2) * pixels.strides[1] + std::size_t(at.x() / 2) * 2;
    const double cb = uv[0] - 128.0, cr = uv[1] - 128.0;
    auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
    const double scaleY = 255.0 / 219.0, scaleC = 255.0 / 224.0;
    const double r = scaleY * y + scaleC * 1.5748 * cr;
    const double g = scaleY * y - scaleC * (0.1873 * cb + 0.4681 * cr);
    const double b = scaleY * y + scaleC * 1.8556 * cb;
    return QColor(clamp(r), clamp(g), clamp(b));
}

void StopRecorder::streamDidStop(CaptureStream&, std::exception_ptr stopError)
{
    ++calls;
    error = stopError;
}

bool near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace kavo::test
