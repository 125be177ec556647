#include "TestWindows.h"

#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

#include <QThread>

namespace kavo::test {

TEST(X11Screenshot, CoveredWindowShowsItsOwnPixels)
{
    TestWindows program;
    TestWindows other;
    const auto target = program.openWindow(QStringLiteral("target"), QRect(200, 200, 400, 300), QColor(200, 30, 30)).xid;
    other.openWindow(QStringLiteral("cover"), QRect(250, 250, 200, 150), QColor(30, 30, 200));

    X11ScreenCapture capture;
    const auto bounds = X11WindowServer().window(target)->bounds;
    StreamConfiguration configuration;
    configuration.width = int(bounds.width());
    configuration.height = int(bounds.height());
    configuration.showsCursor = false;
    const QImage image = runTask(capture.screenshot(ContentFilter::forWindow(target, bounds), configuration));
    ASSERT_EQ(image.size(), QSize(400, 300));
    image.save(QStringLiteral("/tmp/capture-shot.png"));
    EXPECT_EQ(QColor(image.pixel(200, 150)), QColor(200, 30, 30));
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(200, 30, 30));
}

} // namespace kavo::test
