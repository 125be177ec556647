#include "Kavo/platform/linux/x11/FrameConverter.h"

#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <vector>

namespace kavo {

namespace {

// BT.709 from full-range RGB to video-range YCbCr, 16-bit fixed point:
// Y = 16 + 219/255 (0.2126 R + 0.7152 G + 0.0722 B), Cb and Cr scaled by 224/255. All even, so
// that the vector code's halved coefficients give the very same results; Cb and Cr sum to 0.
constexpr int yR = 11966, yG = 40254, yB = 4064;
constexpr int cbR = -6596, cbG = -22188, cbB = 28784;
constexpr int crR = 28784, crG = -26144, crB = -2640;

inline std::uint8_t luma(int b, int g, int r)
{
    return std::uint8_t((yR * r + yG * g + yB * b + (16 << 16) + (1 << 15)) >> 16);
}

#if defined(__SSE2__)
// The same arithmetic eight pixels at a time (the coefficients are even, so halving them to fit
// 16-bit lanes changes no result). Gives how many pixels of the row pair it converted.
inline __m128i pairSums(__m128i a, __m128i b)
{
    const __m128 even = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
}

int convertRows(const std::uint8_t* top, const std::uint8_t* bottom, std::uint8_t* y0, std::uint8_t* y1,
                std::uint8_t* uv, int width)
{
    static_assert(yR % 2 == 0 && yG % 2 == 0 && yB % 2 == 0 && cbR % 2 == 0 && cbG % 2 == 0 && cbB % 2 == 0 &&
                  crR % 2 == 0 && crG % 2 == 0 && crB % 2 == 0);
    const __m128i lumaCoefficients = _mm_setr_epi16(yB / 2, yG / 2, yR / 2, 0, yB / 2, yG / 2, yR / 2, 0);
    const __m128i lumaOffset = _mm_set1_epi32((16 << 15) + (1 << 14));
    const __m128i cbCoefficients = _mm_setr_epi16(cbB / 2, cbG / 2, cbR / 2, 0, cbB / 2, cbG / 2, cbR / 2, 0);
    const __m128i crCoefficients = _mm_setr_epi16(crB / 2, crG / 2, crR / 2, 0, crB / 2, crG / 2, crR / 2, 0);
    const __m128i chromaOffset = _mm_set1_epi32((512 << 15) + (1 << 16));
    const __m128i zero = _mm_setzero_si128();
    auto lumaOf = [&](__m128i low, __m128i high) {
        const __m128i sums = pairSums(_mm_madd_epi16(low, lumaCoefficients), _mm_madd_epi16(high, lumaCoefficients));
        return _mm_srai_epi32(_mm_add_epi32(sums, lumaOffset), 15);
    };
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i t0 = load(top + x * 4), t1 = load(top + x * 4 + 16);
        const __m128i b0 = load(bottom + x * 4), b1 = load(bottom + x * 4 + 16);
        const __m128i tl0 = _mm_unpacklo_epi8(t0, zero), th0 = _mm_unpackhi_epi8(t0, zero);
        const __m128i tl1 = _mm_unpacklo_epi8(t1, zero), th1 = _mm_unpackhi_epi8(t1, zero);
        const __m128i bl0 = _mm_unpacklo_epi8(b0, zero), bh0 = _mm_unpackhi_epi8(b0, zero);
        const __m128i bl1 = _mm_unpacklo_epi8(b1, zero), bh1 = _mm_unpackhi_epi8(b1, zero);

        const __m128i topLuma = _mm_packs_epi32(lumaOf(tl0, th0), lumaOf(tl1, th1));
        const __m128i bottomLuma = _mm_packs_epi32(lumaOf(bl0, bh0), lumaOf(bl1, bh1));
        const __m128i lumaBytes = _mm_packus_epi16(topLuma, bottomLuma);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), lumaBytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), _mm_srli_si128(lumaBytes, 8));

        // Sums of the four 2x2 blocks, two blocks to a register.
        const __m128i c0 = _mm_add_epi16(tl0, bl0), c1 = _mm_add_epi16(th0, bh0);
        const __m128i c2 = _mm_add_epi16(tl1, bl1), c3 = _mm_add_epi16(th1, bh1);
        const __m128i blocks01 = _mm_unpacklo_epi64(_mm_add_epi16(c0, _mm_srli_si128(c0, 8)),
                                                    _mm_add_epi16(c1, _mm_srli_si128(c1, 8)));
        const __m128i blocks23 = _mm_unpacklo_epi64(_mm_add_epi16(c2, _mm_srli_si128(c2, 8)),
                                                    _mm_add_epi16(c3, _mm_srli_si128(c3, 8)));
        const __m128i cb = _mm_srai_epi32(
            _mm_add_epi32(pairSums(_mm_madd_epi16(blocks01, cbCoefficients), _mm_madd_epi16(blocks23, cbCoefficients)),
                          chromaOffset),
            17);
        const __m128i cr = _mm_srai_epi32(
            _mm_add_epi32(pairSums(_mm_madd_epi16(blocks01, crCoefficients), _mm_madd_epi16(blocks23, crCoefficients)),
                          chromaOffset),
            17);
        const __m128i interleaved = _mm_packs_epi32(_mm_unpacklo_epi32(cb, cr), _mm_unpackhi_epi32(cb, cr));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + x), _mm_packus_epi16(interleaved, interleaved));
    }
    return x;
}
#else
int convertRows(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, int)
{
    return 0;
}
#endif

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
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = bgrx + std::size_t(y) * stride;
        const std::uint8_t* bottom = top + stride;
        std::uint8_t* y0 = out.plane(0) + std::size_t(y) * out.strides[0];
        std::uint8_t* y1 = y0 + out.strides[0];
        std::uint8_t* uv = out.plane(1) + std::size_t(y / 2) * out.strides[1];
        // Both rows of a block row in one pass: the source is read once, which is what a
        // frame's conversion costs on a machine short of memory bandwidth.
        const int done = convertRows(top, bottom, y0, y1, uv, width);
        for (int x = done; x < width; x += 2) {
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
