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
