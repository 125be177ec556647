#include "TestWindows.h"

#include "Kavo/platform/CaptureExclusion.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace kavo::test {

TEST(X11ShareableContent, ListsWindowsWithTheirClientAreaOwnerAndDisplays)
{
    TestWindows program;
    const auto listed = program.openWindow(QStringLiteral("listed"), QRect(150, 160, 500, 350), Qt::darkGreen);

    X11ScreenCapture capture;
    EXPECT_TRUE(capture.preflightScreenCaptureAccess());
    const auto content = runTask(capture.shareableContent(true, true));
    const ShareableWindow* window = content.window(listed.xid);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title, QStringLiteral("listed"));
    EXPECT_EQ(window->frame, QRectF(listed.geometry)); // where the application sees its client area
    EXPECT_TRUE(window->onScreen);
    ASSERT_TRUE(window->owningApplication.has_value());
    EXPECT_EQ(window->owningApplication->pid, program.pid());
    EXPECT_EQ(window->owningApplication->applicationID, QStringLiteral("kavo_capture_windows"));
    EXPECT_FALSE(window->owningApplication->applicationName.isEmpty());

    // The test desktop has one monitor; its id is its RandR output.
    ASSERT_EQ(content.displays.size(), 1);
    EXPECT_EQ(content.displays[0].frame, QRectF(0, 0, 1920, 1080));
    EXPECT_NE(content.displays[0].displayID, 0u);
    QProcess xrandr;
    xrandr.start(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")});
    ASSERT_TRUE(xrandr.waitForFinished(5000));
    EXPECT_TRUE(QString::fromUtf8(xrandr.readAllStandardOutput()).contains(QStringLiteral("1920/")));
}

TEST(X11ShareableContent, MinimisedWindowsOnlyWhenAskedAndExcludedOnesNever)
{
    TestWindows program;
    const auto hidden = program.open(QStringLiteral("hidden"), QRect(200, 200, 400, 300), Qt::darkBlue);
    QWidget own;
    own.setGeometry(700, 200, 300, 200);
    own.show();
    ASSERT_TRUE(spinUntil([&] { return own.isVisible() && own.windowHandle()->isExposed(); }));
    CaptureExclusion::exclude(std::uint32_t(own.winId()));

    X11ScreenCapture capture;
    program.minimize(QStringLiteral("hidden"));
    ASSERT_TRUE(spinUntil([&] {
        const auto all = runTask(capture.shareableContent(true, false));
        return all.window(hidden) && !all.window(hidden)->onScreen;
    }));
    EXPECT_EQ(runTask(capture.shareableContent(true, true)).window(hidden), nullptr);

    const auto all = runTask(capture.shareableContent(false, false));
    EXPECT_EQ(all.window(std::uint32_t(own.winId())), nullptr);
    CaptureExclusion::include(std::uint32_t(own.winId()));
    EXPECT_NE(runTask(capture.shareableContent(false, false)).window(std::uint32_t(own.winId())), nullptr);
}

} // namespace kavo::test
