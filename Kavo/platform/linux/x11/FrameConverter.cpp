#include "Kavo/platform/linux/x11/FrameConverter.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace kavo {

namespace {

// BT.709 from full-range RGB to video-range YCbCr, 16-bit fixed point:
// Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B), Cb and Cr scaled by 224/255.
constexpr int yR = 11966, yG = 40254, yB = 4064;
constexpr int cbR = -6596, cbG = -22189, cbB = 28785;
constexpr int crR = 28785, crG = -26145, crB = -2640;

inline std::uint8_t luma(int b, int g, int r)
{
    return std::uint8_t((yR * r + yG * g + yB * b + (16 << 16) + (1 << 15)) >> 16);
}

} // namespace

struct FrameConverter::Pool {
    std::mutex mutex;
    std::vector<std::unique_ptr<FrameBuffer>> free;
    int capacity = 0;
};

FrameConverter::FrameConverter(int poolSize) : m_pool(std::make_shared<Pool>())
{
    m_pool->capacity = poolSize;
}

FrameConverter::~FrameConverter() = default;

std::shared_ptr<const FrameBuffer> FrameConverter::convert(const std::uint8_t* bgrx, int stride, int width,
                                                           int height, PixelFormat format)
{
    std::unique_ptr<FrameBuffer> buffer;
    {
        std::lock_guard lock(m_pool->mutex);
        while (!m_pool->free.empty() && !buffer) {
            buffer = std::move(m_pool->free.back());
            m_pool->free.pop_back();
            if (buffer->format != format || buffer->width != width || buffer->height != height)
                buffer.reset();
        }
    }
    if (!buffer) {
        auto made = FrameBuffer::make(format, width, height);
        buffer = std::make_unique<FrameBuffer>(std::move(*made));
    }
    if (format == PixelFormat::nv12)
        toNV12(bgrx, stride, *buffer);
    else
        toBGRA(bgrx, stride, *buffer);

    // Back to the pool when the last frame lets go, unless the converter is gone or full.
    std::weak_ptr<Pool> pool = m_pool;
    return std::shared_ptr<const FrameBuffer>(buffer.release(), [pool](const FrameBuffer* released) {
        std::unique_ptr<FrameBuffer> owned(const_cast<FrameBuffer*>(released));
        if (auto p = pool.lock()) {
            std::lock_guard lock(p->mutex);
            if (int(p->free.size()) < p->capacity)
                p->free.push_back(std::move(owned));
        }
    });
}

void FrameConverter::toNV12(const std::uint8_t* bgrx, int stride, FrameBuffer& out)
{
    const int width = out.width & ~1;
    const int height = out.height & ~1;
    std::uint8_t* lumaPlane = out.plane(0);
    std::uint8_t* chromaPlane = out.plane(1);
    const int lumaStride = out.strides[0];
    const int chromaStride = out.strides[1];
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = bgrx + std::size_t(y) * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* y0 = lumaPlane + std::size_t(y) * lumaStride;
        std::uint8_t* y1 = y0 + lumaStride;
        std::uint8_t* uv = chromaPlane + std::size_t(y / 2) * chromaStride;
        for (int x = 0; x < width; x += 2) {
            const std::uint8_t* a = top + x * 4;
            const std::uint8_t* b = bottom + x * 4;
            y0[x] = luma(a[0], a[1], a[2]);
            y0[x + 1] = luma(a[4], a[5], a[6]);
            y1[x] = luma(b[0], b[1], b[2]);
            y1[x + 1] = luma(b[4], b[5], b[6]);
            // Chroma of the 2x2 block's mean colour.
            const int sb = a[0] + a[4] + b[0] + b[4];
            const int sg = a[1] + a[5] + b[1] + b[5];
            const int sr = a[2] + a[6] + b[2] + b[6];
            uv[x] = std::uint8_t((cbR * sr + cbG * sg + cbB * sb + (512 << 16) + (1 << 17)) >> 18);
            uv[x + 1] = std::uint8_t((crR * sr + crG * sg + crB * sb + (512 << 16) + (1 << 17)) >> 18);
        }
    }
}

void FrameConverter::toBGRA(const std::uint8_t* bgrx, int stride, FrameBuffer& out)
{
    const int rowBytes = out.width * 4;
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.plane(0) + std::size_t(y) * out.strides[0];
        std::memcpy(row, bgrx + std::size_t(y) * stride, std::size_t(rowBytes));
        // The server leaves the padding byte undefined; frames are opaque.
        for (int x = 3; x < rowBytes; x += 4)
            row[x] = 0xff;
    }
}

} // namespace kavo
