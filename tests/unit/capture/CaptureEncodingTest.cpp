#include "Kavo/capture/CaptureEncoding.h"
#include "Kavo/capture/CaptureWriter.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace kavo {

// Readable failure messages for the tables below.
void PrintTo(const CaptureEncoding& e, std::ostream* out)
{
    *out << e.size.width << "x" << e.size.height << " @" << e.bitrate << (e.requiresHardware ? " hw" : "");
}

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

TEST(CaptureWriterProbe, SoftwareEncoderTakesTheLadderAndMaxWidthRefuses)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const CaptureEncoding fullHD{{1920, 1080}, 4000000, false};
    const CaptureEncoding wide{{2560, 1440}, 6000000, false};
    EXPECT_TRUE(CaptureWriter::canEncode(fullHD, settings));
    EXPECT_TRUE(CaptureWriter::canEncode(wide, settings));

    settings.setValue(QStringLiteral("captureMaxWidth"), 1920);
    EXPECT_TRUE(CaptureWriter::canEncode(fullHD, settings)) << "a width equal to the limit passes";
    EXPECT_FALSE(CaptureWriter::canEncode(wide, settings));

    settings.setValue(QStringLiteral("captureMaxWidth"), QStringLiteral("narrow"));
    EXPECT_TRUE(CaptureWriter::canEncode(wide, settings)) << "a value that is not an integer is ignored";

    // The limit as the settings file stores it, read back from disk.
    settings.setValue(QStringLiteral("captureMaxWidth"), 1280);
    settings.sync();
    QSettings reread(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    EXPECT_FALSE(CaptureWriter::canEncode(fullHD, reread));
}

TEST(CaptureWriterProbe, HardwareDemandNeedsAnAnsweringRenderNode)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const CaptureEncoding demand{{2560, 1440}, 6000000, true};
    // Without a render node that takes VAAPI there is no hardware encoder to be had.
    const bool hasRenderNode = QFileInfo::exists(QStringLiteral("/dev/dri/renderD128"));
    if (!hasRenderNode)
        EXPECT_FALSE(CaptureWriter::canEncode(demand, settings));
    else
        GTEST_SKIP() << "a render node is present; the answer depends on its driver";
}

} // namespace kavo
