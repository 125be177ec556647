// The demo window on the test desktop: the window manager cannot resize it, the counter
// counts, the model lists it as a source, a recording of it shows the dot moving, and the
// dot's timer rests while nobody can see it.
#include "Kavo/ui/main/DemoView.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/model/VideoFrame.h"
#include "Kavo/platform/task/Clock.h"

#include "desktop/model/StudioDesktopFixture.h"
#include "support/RunTask.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <xcb/xcb.h>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

// The window's client area as the X server has it, from a connection of the test's own.
QRect clientGeometry(xcb_connection_t* connection, std::uint32_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!reply)
        return {};
    const QRect geometry(reply->x, reply->y, reply->width, reply->height);
    free(reply);
    return geometry;
}

// Where the window's client area is on the screen.
QPoint onScreen(xcb_connection_t* connection, std::uint32_t window)
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    if (!reply)
        return {};
    const QPoint point(reply->dst_x, reply->dst_y);
    free(reply);
    return point;
}

class DemoOnTheDesktop : public StudioDesktopTest {
protected:
    DemoView& show()
    {
        demo = std::make_unique<DemoView>(Clock::system());
        demo->move(60, 60);
        demo->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(demo.get()));
        return *demo;
    }

    std::unique_ptr<DemoView> demo;
};

} // namespace

TEST_F(DemoOnTheDesktop, TheWindowManagerRefusesAResize)
{
    DemoView& view = show();
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto window = std::uint32_t(view.winId());
    ASSERT_EQ(clientGeometry(connection, window).size(), QSize(720, 440));
    // Asked as any client asks: the window manager receives the request and applies the hints.
    const uint32_t values[] = {900, 600};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    // Then a move, which it does carry out: once the window has moved, the resize before it
    // has been handled too.
    const QPoint before = onScreen(connection, window);
    const uint32_t position[] = {uint32_t(before.x() + 40), uint32_t(before.y() + 30)};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(connection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return onScreen(connection, window) != before; }, 10000));
    EXPECT_EQ(clientGeometry(connection, window).size(), QSize(720, 440));
    EXPECT_EQ(view.size(), QSize(720, 440));
    xcb_disconnect(connection);
}

TEST_F(DemoOnTheDesktop, CountsByClickAndSpaceAndStartsAtZeroWhenOpenedAgain)
{
    DemoView& view = show();
    auto* counter = view.findChild<QLabel*>(QStringLiteral("counter"));
    auto* create = view.findChild<QAbstractButton*>(QStringLiteral("createDemoItem"));
    EXPECT_EQ(counter->text(), QStringLiteral("0 demo items created"));
    QTest::mouseClick(create, Qt::LeftButton);
    create->setFocus();
    QTest::keyClick(create, Qt::Key_Space);
    EXPECT_EQ(counter->text(), QStringLiteral("2 demo items created"));
    // Every open builds a new window.
    show();
    EXPECT_EQ(demo->findChild<QLabel*>(QStringLiteral("counter"))->text(), QStringLiteral("0 demo items created"));
}

TEST_F(DemoOnTheDesktop, ListedAsASourceAndItsDotMovesInARecording)
{
    DemoView& view = show();
    const auto window = std::uint32_t(view.winId());
    std::optional<CaptureSource> source;
    ASSERT_TRUE(spinUntil([&] {
        runTask(studio->refresh());
        for (const CaptureSource& each : studio->sources())
            if (each.windowIDs == QList<std::uint32_t>{window})
                source = each;
        return source.has_value();
    }, 30s));
    EXPECT_TRUE(source->title.endsWith(QStringLiteral("Kavo Capture Demo"))) << source->title.toStdString();

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("demo.mp4"));
    runTask(studio->capture().start(*source, file));
    ASSERT_TRUE(spinUntil([&] { return studio->capture().elapsedMs().value_or(0) > 1500; }, 10s));
    runTask(studio->capture().stop());
    const QImage early = VideoFrame::at(file, 0.3);
    const QImage late = VideoFrame::at(file, 1.2);
    ASSERT_FALSE(early.isNull());
    ASSERT_FALSE(late.isNull());
    EXPECT_NE(early, late) << "the dot stood still";
}

TEST_F(DemoOnTheDesktop, TheDotRestsWhileHiddenOrMinimised)
{
    DemoView& view = show();
    EXPECT_TRUE(view.animating());
    view.showMinimized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.animating(); }, 5000));
    view.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.animating(); }, 5000));
    view.hide();
    EXPECT_FALSE(view.animating());
}

} // namespace kavo::test
