#include "Kavo/capture/CaptureGeometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>

namespace kavo {

// Readable failure messages for the table below.
void PrintTo(const CaptureGeometry& g, std::ostream* out)
{
    *out << g.width << "x" << g.height;
}

TEST(CaptureGeometry, FitsAreasIntoEvenPixelSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double width, height, scale;
        std::optional<CaptureGeometry> fitted;
    } cases[] = {
        {2, 2, 1, CaptureGeometry{2, 2}},
        {3, 3, 1, CaptureGeometry{2, 2}},
        {1, 5, 1, std::nullopt},
        {1920, 1080, 2, CaptureGeometry{2560, 1440}},
        {1200, 800, 2, CaptureGeometry{2160, 1440}},
        {3440, 1440, 1, CaptureGeometry{2560, 1070}},
        {801, 601, 1, CaptureGeometry{800, 600}},
        {1000, 1, 1, std::nullopt},
        {0, 100, 1, std::nullopt},
        {-10, 100, 1, std::nullopt},
        {100, 100, 0, std::nullopt},
        {nan, 100, 1, std::nullopt},
        {inf, 100, 1, std::nullopt},
        {1e308, 1e308, 1e308, std::nullopt}, // the pixel size overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.scale);
        EXPECT_EQ(CaptureGeometry::fitted(c.width, c.height, c.scale), c.fitted);
    }
    EXPECT_EQ(CaptureGeometry::fitted(3000, 1000, 1, 1920, 1080), (CaptureGeometry{1920, 640}));
}

} // namespace kavo
