#include "Kavo/capture/CaptureEncoding.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo {

// Readable failure messages for the tables below.
void PrintTo(const CaptureEncoding& e, std::ostream* out)
{
    *out << e.size.width << "x" << e.size.height << " @" << e.bitrate << (e.requiresHardware ? " hw" : "");
}

TEST(CaptureEncoding, CandidatesFollowTheSizeLadder)
{
    using E = CaptureEncoding;
    struct Case {
        double width, height, scale;
        std::vector<E> candidates;
    } cases[] = {
        {2560, 1440, 1, {E{{2560, 1440}, 6000000, true}, E{{1920, 1080}, 4000000, false}, E{{1280, 720}, 2778000, false}}},
        {1200, 800, 2, {E{{2160, 1440}, 5063000, true}, E{{1620, 1080}, 3375000, false}, E{{1080, 720}, 2364000, false}}},
        {3440, 1440, 1, {E{{2560, 1070}, 4458000, true}, E{{1920, 802}, 2970000, false}, E{{1280, 534}, 2091000, false}}},
        {1920, 1080, 1, {E{{1920, 1080}, 4000000, false}, E{{1280, 720}, 2778000, false}}},
        {1920, 1080, 2, {E{{2560, 1440}, 6000000, true}, E{{1920, 1080}, 4000000, false}, E{{1280, 720}, 2778000, false}}},
        {800, 600, 1, {E{{800, 600}, 1495000, false}}},
        {1, 1, 1, {}},
        {1000, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.scale);
        EXPECT_EQ(CaptureEncoding::candidates(c.width, c.height, c.scale), c.candidates);
    }
}

TEST(CaptureEncoding, HardwareOnlyAboveFullHDPixelCount)
{
    // 1440 x 1440 is 2,073,600 pixels, the count of 1920 x 1080; two rows more cross the line.
    EXPECT_FALSE(CaptureEncoding::candidates(1440, 1440, 1).front().requiresHardware);
    EXPECT_FALSE(CaptureEncoding::candidates(1920, 1080, 1).front().requiresHardware);
    EXPECT_TRUE(CaptureEncoding::candidates(1920, 1082, 1).front().requiresHardware);
}

TEST(CaptureEncoding, BitrateTiers)
{
    struct Case {
        int width, height, bitrate;
    } cases[] = {
        {2560, 1440, 6000000}, {1920, 1080, 4000000}, {1280, 720, 2778000},
        {1280, 721, 1780000},  // the tiers do not join up
        {1920, 1200, 3750000},
        {2160, 1440, 5063000}, // 5,062,500 rounds half away from zero
        {2, 2, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(CaptureEncoding::bitrateFor(c.width, c.height), c.bitrate);
    }
}

} // namespace kavo
