// The source list as a user sees it on the test desktop: the windows of running programs and
// the display, untitled and small windows left out, Kavo's own windows listed like any other.
#include "StudioDesktopFixture.h"

#include "desktop/capture/TestWindows.h"

#include "Kavo/platform/UserDefaults.h"

#include "support/RunTask.h"

#include <QWidget>

#include <xcb/xcb.h>

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

std::optional<CaptureSource> find(const QList<CaptureSource>& sources, std::uint32_t window)
{
    for (const CaptureSource& source : sources)
        if (source.windowIDs == QList<std::uint32_t>{window})
            return source;
    return std::nullopt;
}

// A plain X window of that size, mapped, without a name.
struct UntitledWindow {
    explicit UntitledWindow(const QRect& rect) : connection(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        id = xcb_generate_id(connection);
        const uint32_t values[] = {screen->white_pixel};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(rect.x()), int16_t(rect.y()),
                          uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(connection, id);
        xcb_flush(connection);
    }
    ~UntitledWindow() { xcb_disconnect(connection); }

    xcb_connection_t* connection;
    std::uint32_t id = 0;
};

} // namespace

using StudioSourcesOnTheDesktop = StudioDesktopTest;

TEST_F(StudioSourcesOnTheDesktop, ListsTitledWindowsOfEnoughSizeThenTheDisplay)
{
    TestWindows program;
    const TestWindows::Window wide = program.openWindow(QStringLiteral("wide"), QRect(100, 100, 640, 400), QColor(30, 160, 60));
    const TestWindows::Window edge = program.openWindow(QStringLiteral("edge"), QRect(800, 100, 320, 200), QColor(200, 40, 40));
    const TestWindows::Window narrow = program.openWindow(QStringLiteral("narrow"), QRect(800, 400, 319, 300), QColor(40, 40, 200));
    const TestWindows::Window small = program.openWindow(QStringLiteral("small"), QRect(1200, 100, 300, 150), QColor(90, 90, 90));

    QWidget own;
    own.setWindowTitle(QStringLiteral("Kavo"));
    own.setGeometry(1200, 500, 500, 300);
    own.show();
    // Toolkits name every window; a bare X window has no name at all.
    UntitledWindow untitled(QRect(300, 600, 500, 300));
    const auto ownWindow = std::uint32_t(own.winId());
    const auto untitledWindow = untitled.id;

    // Listed once the window manager has mapped the test's own windows, the bare one among
    // what the capture service lists.
    ASSERT_TRUE(spinUntil([&] {
        runTask(studio->refresh());
        return find(studio->sources(), ownWindow).has_value()
            && runTask(screen.shareableContent(true, true)).window(untitledWindow) != nullptr;
    }, 30s));
    const QList<CaptureSource>& sources = studio->sources();

    struct Case {
        const char* name;
        TestWindows::Window window;
        bool listed;
    };
    for (const Case& c : {Case{"wide", wide, true}, Case{"edge", edge, true}, Case{"narrow", narrow, false}, Case{"small", small, false}}) {
        SCOPED_TRACE(c.name);
        const bool bigEnough = c.window.geometry.width() >= 320 && c.window.geometry.height() >= 200;
        ASSERT_EQ(bigEnough, c.listed) << "the window manager changed the size";
        EXPECT_EQ(find(sources, c.window.xid).has_value(), c.listed);
    }
    const auto listedWide = find(sources, wide.xid);
    ASSERT_TRUE(listedWide);
    EXPECT_EQ(listedWide->id, QStringLiteral("window-%1").arg(wide.xid));
    EXPECT_TRUE(listedWide->title.endsWith(QStringLiteral(" — wide"))) << qPrintable(listedWide->title);
    EXPECT_EQ(listedWide->width, 640);
    EXPECT_EQ(listedWide->height, 400);
    EXPECT_TRUE(find(sources, ownWindow)->title.endsWith(QStringLiteral(" — Kavo")));
    EXPECT_FALSE(find(sources, untitledWindow).has_value());

    // Windows first, then the display, which is chosen without a remembered title.
    ASSERT_FALSE(sources.isEmpty());
    const CaptureSource& last = sources.last();
    EXPECT_TRUE(last.id.startsWith(QStringLiteral("display-")));
    EXPECT_EQ(last.width, 1920);
    EXPECT_EQ(last.height, 1080);
    EXPECT_TRUE(sources.first().id.startsWith(QStringLiteral("window-")));
    EXPECT_EQ(studio->selection(), last.id);
    EXPECT_EQ(studio->status(), QStringLiteral("Select only the content you want to share."));

    // The remembered title wins once the selection is gone.
    UserDefaults::store()->setValue(Studio::lastSourceTitleKey, listedWide->title);
    studio->setSelection(QString());
    runTask(studio->refresh());
    EXPECT_EQ(studio->selection(), listedWide->id);
}

// The preview is a still of the window itself, at its own size.
TEST_F(StudioSourcesOnTheDesktop, ThePreviewShowsTheSelectedWindow)
{
    TestWindows program;
    const TestWindows::Window wide = program.openWindow(QStringLiteral("preview"), QRect(100, 100, 640, 400), QColor(30, 160, 60));
    ASSERT_TRUE(spinUntil([&] {
        runTask(studio->refresh());
        return find(studio->sources(), wide.xid).has_value();
    }, 30s));
    studio->setSelection(QStringLiteral("window-%1").arg(wide.xid));
    ASSERT_TRUE(spinUntil([&] { return !studio->preview().isNull() || studio->previewFailed(); }, 30s));
    ASSERT_FALSE(studio->previewFailed());
    EXPECT_EQ(studio->preview().size(), QSize(640, 400));
    EXPECT_EQ(studio->preview().pixelColor(320, 200), QColor(30, 160, 60));
}

} // namespace kavo::test
