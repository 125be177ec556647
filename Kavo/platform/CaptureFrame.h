#pragma once

#include <QtGlobal>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kavo {

// The layout of a frame's pixels. nv12 is 4:2:0 bi-planar luma/chroma in video range
// (BT.709), what the encoder takes; bgra is 8-bit blue, green, red, alpha, as composed.
enum class PixelFormat { nv12, bgra };

// Why a stream delivered a frame; only complete frames carry new pixels.
enum class FrameStatus { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// The pixel memory of one frame, shared between the capture thread and the writer's queue.
// Planes: nv12 has luma then interleaved chroma; bgra has one plane.
struct FrameBuffer {
    PixelFormat format = PixelFormat::nv12;
    int width = 0;
    int height = 0;
    std::array<int, 2> strides{};       // bytes per row of each plane
    std::array<qsizetype, 2> offsets{}; // start of each plane in data
    std::vector<std::uint8_t> data;

    const std::uint8_t* plane(int index) const { return data.data() + offsets[size_t(index)]; }
    std::uint8_t* plane(int index) { return data.data() + offsets[size_t(index)]; }

    // A buffer of the size and format with tightly packed planes.
    static std::shared_ptr<FrameBuffer> make(PixelFormat format, int width, int height);
};

// One frame of a capture stream. time is the presentation time on the host clock
// (CLOCK_MONOTONIC nanoseconds); absent when the frame has no valid time. Frames that are not
// complete may have no pixels.
struct CaptureFrame {
    FrameStatus status = FrameStatus::complete;
    std::optional<std::chrono::nanoseconds> time;
    std::shared_ptr<const FrameBuffer> pixels;
};

inline std::shared_ptr<FrameBuffer> FrameBuffer::make(PixelFormat format, int width, int height)
{
    auto buffer = std::make_shared<FrameBuffer>();
    buffer->format = format;
    buffer->width = width;
    buffer->height = height;
    if (format == PixelFormat::bgra) {
        buffer->strides = {width * 4, 0};
        buffer->offsets = {0, 0};
        buffer->data.resize(size_t(width) * size_t(height) * 4);
    } else {
        const int chromaRows = (height + 1) / 2;
        const int chromaStride = ((width + 1) / 2) * 2;
        buffer->strides = {width, chromaStride};
        buffer->offsets = {0, qsizetype(width) * height};
        buffer->data.resize(size_t(width) * size_t(height) + size_t(chromaStride) * size_t(chromaRows));
    }
    return buffer;
}

} // namespace kavo
