#include "Kavo/platform/linux/x11/FrameConverter.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo {

namespace {

std::vector<std::uint8_t> solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 0; // the server's padding byte
    }
    return pixels;
}

} // namespace

TEST(FrameConverter, NV12IsBT709VideoRange)
{
    struct Case {
        const char* name;
        std::uint8_t r, g, b;
        int y, cb, cr;
    };
    const Case cases[] = {
        {"black", 0, 0, 0, 16, 128, 128},     {"white", 255, 255, 255, 235, 128, 128},
        {"red", 255, 0, 0, 63, 102, 240},     {"green", 0, 255, 0, 173, 42, 26},
        {"blue", 0, 0, 255, 32, 240, 118},    {"grey", 128, 128, 128, 126, 128, 128},
    };
    FrameConverter converter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = solid(4, 2, c.r, c.g, c.b);
        const auto frame = converter.convert(pixels.data(), 16, 4, 2, PixelFormat::nv12);
        ASSERT_EQ(frame->format, PixelFormat::nv12);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(frame->plane(0)[x], c.y);
            EXPECT_EQ(frame->plane(0)[frame->strides[0] + x], c.y);
        }
        EXPECT_EQ(frame->plane(1)[0], c.cb);
        EXPECT_EQ(frame->plane(1)[1], c.cr);
        EXPECT_EQ(frame->plane(1)[2], c.cb);
        EXPECT_EQ(frame->plane(1)[3], c.cr);
    }
}

TEST(FrameConverter, ChromaIsTheMeanOfEachTwoByTwoBlock)
{
    // Left block: two red and two blue pixels; right block: all white.
    auto pixels = solid(4, 2, 255, 255, 255);
    auto set = [&](int x, int y, std::uint8_t r, std::uint8_t b) {
        auto* p = &pixels[std::size_t(y) * 16 + std::size_t(x) * 4];
        p[0] = b;
        p[1] = 0;
        p[2] = r;
    };
    set(0, 0, 255, 0);
    set(1, 0, 0, 255);
    set(0, 1, 0, 255);
    set(1, 1, 255, 0);
    FrameConverter converter;
    const auto frame = converter.convert(pixels.data(), 16, 4, 2, PixelFormat::nv12);
    // The mean of red and blue is (127.5, 0, 127.5).
    EXPECT_EQ(frame->plane(1)[0], 171);
    EXPECT_EQ(frame->plane(1)[1], 179);
    EXPECT_EQ(frame->plane(1)[2], 128);
    EXPECT_EQ(frame->plane(1)[3], 128);
    EXPECT_EQ(frame->plane(0)[0], 63);
    EXPECT_EQ(frame->plane(0)[1], 32);
}

TEST(FrameConverter, BGRAKeepsTheColoursAndIsOpaque)
{
    const auto pixels = solid(2, 2, 10, 20, 30);
    FrameConverter converter;
    const auto frame = converter.convert(pixels.data(), 8, 2, 2, PixelFormat::bgra);
    ASSERT_EQ(frame->format, PixelFormat::bgra);
    const std::uint8_t* p = frame->plane(0);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(p[3], 255);
}

TEST(FrameConverter, BuffersGoBackToThePool)
{
    const auto pixels = solid(4, 2, 1, 2, 3);
    FrameConverter converter(2);
    auto first = converter.convert(pixels.data(), 16, 4, 2, PixelFormat::nv12);
    const FrameBuffer* address = first.get();
    auto held = converter.convert(pixels.data(), 16, 4, 2, PixelFormat::nv12);
    EXPECT_NE(held.get(), address); // still held: a new buffer
    first.reset();
    const auto again = converter.convert(pixels.data(), 16, 4, 2, PixelFormat::nv12);
    EXPECT_EQ(again.get(), address);
    // A buffer of another size is not handed out for this one.
    const auto other = converter.convert(pixels.data(), 8, 2, 2, PixelFormat::nv12);
    EXPECT_EQ(other->width, 2);
}

} // namespace kavo

namespace kavo {

TEST(FrameConverter, EveryPixelOfAnOddWidthRowFollowsTheFormula)
{
    // Wide enough for the eight-pixel steps and a remainder after them.
    constexpr int width = 38, height = 4;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    std::uint32_t seed = 12345;
    for (auto& byte : pixels) {
        seed = seed * 1103515245u + 12345u;
        byte = std::uint8_t(seed >> 16);
    }
    FrameBuffer out = *FrameBuffer::make(PixelFormat::nv12, width, height);
    FrameConverter::toNV12(pixels.data(), width * 4, out);
    auto at = [&](int x, int y, int channel) { return int(pixels[std::size_t(y) * width * 4 + std::size_t(x) * 4 + channel]); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int expected = (11966 * at(x, y, 2) + 40254 * at(x, y, 1) + 4064 * at(x, y, 0) + (16 << 16) + (1 << 15)) >> 16;
            ASSERT_EQ(out.plane(0)[y * out.strides[0] + x], expected) << x << "," << y;
        }
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            int sum[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c)
                sum[c] = at(x, y, c) + at(x + 1, y, c) + at(x, y + 1, c) + at(x + 1, y + 1, c);
            const int cb = (-6596 * sum[2] - 22188 * sum[1] + 28784 * sum[0] + (512 << 16) + (1 << 17)) >> 18;
            const int cr = (28784 * sum[2] - 26144 * sum[1] - 2640 * sum[0] + (512 << 16) + (1 << 17)) >> 18;
            ASSERT_EQ(out.plane(1)[(y / 2) * out.strides[1] + x], cb) << x << "," << y;
            ASSERT_EQ(out.plane(1)[(y / 2) * out.strides[1] + x + 1], cr) << x << "," << y;
        }
}

} // namespace kavo
