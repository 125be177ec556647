#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kavo::test {

// Sizes, placement, clamping, dragging and the capture exclusion at the device pixel ratios
// of HiDPI screens: the same desktop tests, run again in a process scaled by Qt.
TEST(ScaledBarDesktop, TheBarHoldsAtOneAndAHalfAndTwo)
{
    const QString tests = QStringLiteral("--gtest_filter=BarDesktopTest.NoCapture*:BarDesktopTest.ADrag*:"
                                         "BarDesktopTest.APlaceOff*:BarDesktopTest.TheFirstPlace*:"
                                         "BarDesktopTest.TheBarComesUp*:BarDesktopTest.ASnapshot*");
    for (const char* scale : {"1.5", "2"}) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {tests});
        ASSERT_TRUE(run.waitForFinished(100000)) << scale;
        const QString output = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << "at " << scale << ":\n" << output.right(4000).toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 6 tests."))) << scale;
    }
}

} // namespace kavo::test
