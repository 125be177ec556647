#pragma once

#include "Kavo/platform/CaptureFrame.h"

#include <cstdint>
#include <memory>

namespace kavo {

// Turns composed BGRX pixels into the stream's pixel format: NV12 in BT.709 video range (the
// encoder's input) or BGRA. Buffers come from a small pool and go back to it when the last
// frame holding one is dropped, so a running stream does not allocate per frame.
class FrameConverter {
public:
    explicit FrameConverter(int poolSize = 8);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    std::shared_ptr<const FrameBuffer> convert(const std::uint8_t* bgrx, int stride, int width, int height,
                                               PixelFormat format);

    // The conversions themselves, on caller's buffers (even sizes for NV12).
    static void toNV12(const std::uint8_t* bgrx, int stride, FrameBuffer& out);
    static void toBGRA(const std::uint8_t* bgrx, int stride, FrameBuffer& out);

private:
    struct Pool;
    std::shared_ptr<Pool> m_pool;
};

} // namespace kavo
