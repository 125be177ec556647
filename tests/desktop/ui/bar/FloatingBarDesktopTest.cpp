#include "BarDesktopFixture.h"

#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarIconButton.h"
#include "Kavo/ui/bar/BarPlacement.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/FloatingBarView.h"
#include "Kavo/ui/bar/GlassBackdrop.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/control/DesktopControl.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "desktop/FixtureDesktop.h"
#include "desktop/capture/TestWindows.h"
#include "support/FixtureApp.h"
#include "support/Mp4Probe.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QToolTip>
#include <QWindow>

namespace kavo::test {

namespace {

// Every sampled pixel of the rectangle (inset by a pixel, on a grid) has the colour.
bool holdsOnly(const QImage& image, const QRect& rect, const QColor& colour, QString* found = nullptr)
{
    const QRect inner = rect.adjusted(1, 1, -2, -2).intersected(image.rect());
    for (int y = inner.top(); y <= inner.bottom(); y += 3)
        for (int x = inner.left(); x <= inner.right(); x += 3)
            if (QColor(image.pixel(x, y)) != colour) {
                if (found)
                    *found = QStringLiteral("%1 at (%2, %3)").arg(QColor(image.pixel(x, y)).name()).arg(x).arg(y);
                return false;
            }
    return true;
}

} // namespace

TEST_F(BarDesktopTest, TheBarComesUpOnEveryDesktopWithoutTakingFocus)
{
    FixtureApp fixture;
    ASSERT_TRUE(fixture.start());
    const QString focused = QStringLiteral("0x%1").arg(fixture.window(), 0, 16);
    ASSERT_TRUE(spinUntil([&] { return activeWindow().endsWith(focused); })) << activeWindow().toStdString();

    studio().showBar();
    const std::uint32_t id = idOf(bar().window());
    ASSERT_TRUE(spinUntil([&] { return xprop(id, QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("SKIP_PAGER")); }))
        << xprop(id, QStringLiteral("_NET_WM_STATE")).toStdString();
    const QString state = xprop(id, QStringLiteral("_NET_WM_STATE"));
    QStringList wanted{QStringLiteral("_NET_WM_STATE_ABOVE"), QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"),
                       QStringLiteral("_NET_WM_STATE_SKIP_PAGER")};
    // A window manager keeps only the states it supports (openbox has no sticky state: its
    // windows on every desktop are those of desktop 0xFFFFFFFF).
    if (rootProperty(QStringLiteral("_NET_SUPPORTED")).contains(QStringLiteral("_NET_WM_STATE_STICKY")))
        wanted << QStringLiteral("_NET_WM_STATE_STICKY");
    for (const QString& atom : wanted)
        EXPECT_TRUE(state.contains(atom)) << atom.toStdString() << " in " << state.toStdString();
    EXPECT_TRUE(xprop(id, QStringLiteral("_NET_WM_WINDOW_TYPE")).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")));
    EXPECT_TRUE(xprop(id, QStringLiteral("_NET_WM_DESKTOP")).endsWith(QStringLiteral("4294967295")))
        << xprop(id, QStringLiteral("_NET_WM_DESKTOP")).toStdString();
    EXPECT_TRUE(xprop(id, QStringLiteral("WM_HINTS")).contains(QStringLiteral("input or input focus: False")))
        << xprop(id, QStringLiteral("WM_HINTS")).toStdString();
    EXPECT_TRUE(activeWindow().endsWith(focused));
    // Shown without activating: a user time of 0 (on the window Qt keeps it on).
    const QString timeWindow = xprop(id, QStringLiteral("_NET_WM_USER_TIME_WINDOW")).section(QLatin1Char(' '), -1);
    const std::uint32_t timeHolder = timeWindow.startsWith(QStringLiteral("0x")) ? timeWindow.mid(2).toUInt(nullptr, 16) : id;
    EXPECT_TRUE(xprop(timeHolder, QStringLiteral("_NET_WM_USER_TIME")).endsWith(QStringLiteral("= 0")))
        << xprop(timeHolder, QStringLiteral("_NET_WM_USER_TIME")).toStdString();

    // A click on the bar keeps the fixture focused.
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(id); }));
    click(view.sourceChip());
    ASSERT_TRUE(spinUntil([&] { return view.sourcesOpen(); }));
    EXPECT_TRUE(activeWindow().endsWith(focused)) << activeWindow().toStdString();
    press(EventKey::Name::escape);
    EXPECT_TRUE(spinUntil([&] { return !view.sourcesOpen(); }));
    EXPECT_TRUE(activeWindow().endsWith(focused));

    // Pressing the chip of the open pop-over closes it, and that press does not open it again.
    click(view.sourceChip());
    ASSERT_TRUE(spinUntil([&] { return view.sourcesOpen() && onScreen(idOf(view.sourcesPopup())); }));
    click(view.sourceChip());
    EXPECT_TRUE(spinUntil([&] { return !view.sourcesOpen(); }));
    click(view.libraryButton());
    EXPECT_TRUE(spinUntil([&] { return opened == 1; })) << "the click after it reached the bar";
    EXPECT_FALSE(view.sourcesOpen());
}

TEST_F(BarDesktopTest, TheAccountPopOverTakesTypingWhileTheFixtureKeepsFocus)
{
    FixtureApp fixture;
    ASSERT_TRUE(fixture.start());
    const QString focused = QStringLiteral("0x%1").arg(fixture.window(), 0, 16);
    ASSERT_TRUE(spinUntil([&] { return activeWindow().endsWith(focused); }));
    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));

    // Fresh: "Pair" opens the account pop-over.
    click(view.pairButton());
    ASSERT_TRUE(spinUntil([&] { return view.accountOpen(); }));
    auto& account = static_cast<AccountPopover&>(view.accountPopup().content());
    ASSERT_TRUE(spinUntil([&] { return account.serverField().isVisible(); }));
    const int since = fixture.mark();
    click(account.serverField());
    ASSERT_TRUE(spinUntil([&] { return account.serverField().hasFocus(); }));
    account.serverField().selectAll();
    type(QStringLiteral("http://127.0.0.1:9"));
    EXPECT_TRUE(spinUntil([&] { return studio().server() == QStringLiteral("http://127.0.0.1:9"); }))
        << studio().server().toStdString();
    click(account.codeField());
    type(QStringLiteral("4711"));
    EXPECT_TRUE(spinUntil([&] { return studio().code() == QStringLiteral("4711"); })) << studio().code().toStdString();
    EXPECT_TRUE(account.pairButton().isEnabled());
    EXPECT_FALSE(fixture.waitForLine(QStringLiteral("key"), since, std::chrono::milliseconds(300)))
        << "the fixture saw none of the keys";
    EXPECT_TRUE(activeWindow().endsWith(focused));
}

TEST_F(BarDesktopTest, NoCaptureShowsTheBarItsPopUpOrItsTooltip)
{
    TestWindows program;
    const QColor red(200, 30, 30);
    program.openWindow(QStringLiteral("under"), QRect(0, 0, 1920, 800), red);
    studio().showBar();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    const QRect frame = *bar().frameOnScreen();

    QString found;
    QImage shot = screenshot();
    EXPECT_TRUE(holdsOnly(shot, device(frame), red, &found)) << "bar seen: " << found.toStdString();

    // A tooltip as the user meets it: the pointer rests on the hide icon.
    FloatingBarView& view = bar().view();
    moveTo(view.hideButton().mapToGlobal(view.hideButton().rect().center()));
    QPointer<QWidget> tooltip;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->windowType() == Qt::ToolTip && window->isVisible() && onScreen(idOf(*window)))
                tooltip = window;
        return !tooltip.isNull();
    }));
    const QRect tip = tooltip->frameGeometry();
    shot = screenshot();
    ASSERT_TRUE(tooltip && tooltip->isVisible()) << "the tooltip was up during the screenshot";
    EXPECT_TRUE(holdsOnly(shot, device(frame), red, &found)) << "bar seen: " << found.toStdString();
    EXPECT_TRUE(holdsOnly(shot, device(tip), red, &found)) << "tooltip seen: " << found.toStdString();

    click(view.pairButton());
    ASSERT_TRUE(spinUntil([&] { return view.accountOpen() && onScreen(idOf(view.accountPopup())); }));
    const QRect popup = view.accountPopup().frameGeometry();
    shot = screenshot();
    EXPECT_TRUE(holdsOnly(shot, device(frame), red, &found)) << "bar seen: " << found.toStdString();
    EXPECT_TRUE(holdsOnly(shot, device(popup), red, &found)) << "pop-up seen: " << found.toStdString();
    press(EventKey::Name::escape);
    ASSERT_TRUE(spinUntil([&] { return !view.accountOpen(); }));

    // The check can see the bar: shared for a moment, it is there.
    bar().setSharing(true);
    shot = screenshot();
    bar().setSharing(false);
    EXPECT_FALSE(holdsOnly(shot, device(frame), red));
    shot = screenshot();
    EXPECT_TRUE(holdsOnly(shot, device(frame), red, &found)) << "bar seen after sharing: " << found.toStdString();
}

TEST_F(BarDesktopTest, ADisplayRecordingNeverShowsTheBarOrItsPopUp)
{
    TestWindows program;
    const QColor red(200, 30, 30);
    program.openWindow(QStringLiteral("under"), QRect(0, 0, 1920, 800), red);
    runTask(studio().refresh());
    std::optional<CaptureSource> display;
    for (const CaptureSource& source : studio().sources())
        if (source.id.startsWith(QStringLiteral("display-")))
            display = source;
    ASSERT_TRUE(display);
    studio().showBar();
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    click(view.pairButton());
    ASSERT_TRUE(spinUntil([&] { return view.accountOpen() && onScreen(idOf(view.accountPopup())); }));
    // The pointer, which the recording draws, away from what is checked.
    const QPoint away(1880, 1040);
    moveTo(away);
    ASSERT_TRUE(spinUntil([&] { return poster.pointerPosition() == QPointF(device(away)); }));

    QTemporaryDir folder;
    runTask(studio().capture().start(*display, folder.filePath(QStringLiteral("display.mp4"))), std::chrono::seconds(30));
    ASSERT_TRUE(spinUntil([&] { return studio().capture().started().has_value(); }));
    const QString file = runTask(studio().capture().stop(), std::chrono::seconds(30));
    const Mp4Probe probe = Mp4Probe::read(file);
    ASSERT_TRUE(probe.opened);
    const QImage& luma = probe.firstFrameLumaPlane;
    ASSERT_FALSE(luma.isNull());
    // The frame's pixels per screen pixel; the red window's luma away from the bar.
    const qreal scale = qreal(luma.width()) / display->filter.contentRect.width();
    const auto lumaAt = [&](QPointF screen) { return qGray(luma.pixel((screen * scale).toPoint())); };
    const int under = lumaAt(QPointF(40, 700));
    for (const QRect& rect : {device(*bar().frameOnScreen()), device(view.accountPopup().frameGeometry())})
        for (int y = rect.top() + 2; y < rect.bottom() - 2 && y < 790; y += 4)
            for (int x = rect.left() + 2; x < rect.right() - 2; x += 4)
                ASSERT_NEAR(lumaAt(QPointF(x, y)), under, 3) << "at (" << x << ", " << y << ")";
}

TEST_F(BarDesktopTest, ReadingAWindowUnderTheBarFindsNoTextOfTheBar)
{
    FixtureDesktop desktop;
    ASSERT_TRUE(desktop.start());
    studio().showBar();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(bar().window())); }));
    const std::optional<WindowInfo> shared = desktop.windows().window(desktop.fixture().window());
    ASSERT_TRUE(shared);
    ASSERT_TRUE(shared->bounds.toAlignedRect().intersects(device(*bar().frameOnScreen()))) << "the bar lies over the window";

    X11WindowControl windowControl;
    TesseractTextRecognizer recognizer;
    DesktopControl control(desktop.fixture().window(), {desktop.accessibility(), desktop.windows(), windowControl,
                                                        poster, screen, recognizer, clock});
    const QString page = control.handle(QStringLiteral("readPage")).toString();
    EXPECT_FALSE(page.isEmpty());
    for (const char* text : {"Not paired", "Reconnecting"})
        EXPECT_FALSE(page.contains(QLatin1String(text))) << text << " in\n" << page.toStdString();
}

TEST_F(BarDesktopTest, WithACompositorTheGlassIsTranslucentAndStillNeverCaptured)
{
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted(10000)) << "xcompmgr is in scripts/packages";
    ASSERT_TRUE(spinUntil([&] { return hints.compositing(); }));
    TestWindows program;
    const QColor red(200, 30, 30);
    program.openWindow(QStringLiteral("under"), QRect(0, 0, 1920, 300), red);
    studio().showBar();
    const std::uint32_t id = idOf(bar().window());
    ASSERT_TRUE(spinUntil([&] { return onScreen(id); }));
    EXPECT_FALSE(bar().backdrop().opaque());
    EXPECT_FALSE(bar().window().capsuleMasked());
    EXPECT_TRUE(spinUntil([&] { return !xprop(id, QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION")).contains(QStringLiteral("not found")); }))
        << xprop(id, QStringLiteral("_KDE_NET_WM_BLUR_BEHIND_REGION")).toStdString();
    QString found;
    EXPECT_TRUE(holdsOnly(screenshot(), device(*bar().frameOnScreen()), red, &found)) << "bar seen: " << found.toStdString();
    compositor.terminate();
    compositor.waitForFinished(5000);
}

TEST_F(BarDesktopTest, ADragMovesTheBarAndTheNextRunKeepsThePlace)
{
    studio().showBar();
    BarWindow& window = bar().window();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint first = BarPlacement::firstOrigin(primary->availableGeometry(), window.size());
    ASSERT_TRUE(spinUntil([&] { return window.pos() == first && onScreen(idOf(window)); }))
        << window.pos().x() << "," << window.pos().y();

    // Press on the background between the mark and the chip and drag, staying on screen (a
    // place partly off it would be brought back by the next run).
    const QRect available = primary->availableGeometry();
    const QPoint delta(std::min(200, available.x() + available.width() - (first.x() + window.width()) - 4),
                       std::min(150, available.y() + available.height() - (first.y() + window.height()) - 4));
    const QPoint grip = window.mapToGlobal(QPoint(bar().view().accountChip().x() - 5, window.height() / 2));
    moveTo(grip);
    poster.postMouse(EventPoster::MouseEvent::leftDown, device(grip));
    for (int step = 1; step <= 10; ++step) {
        const QPoint to = grip + delta * step / 10;
        moveTo(to);
        ASSERT_TRUE(spinUntil([&] { return poster.pointerPosition() == QPointF(device(to)); }));
    }
    poster.postMouse(EventPoster::MouseEvent::leftUp, device(grip + delta));
    const QPoint moved = first + delta;
    ASSERT_TRUE(spinUntil([&] { return (window.pos() - moved).manhattanLength() <= 3; }))
        << window.pos().x() << "," << window.pos().y();
    ASSERT_TRUE(spinUntil([&] {
        return UserDefaults::stringValue(*UserDefaults::store(), FloatingBarPanel::positionKey)
            == QStringLiteral("%1,%2").arg(window.pos().x()).arg(window.pos().y());
    }));
    const QPoint settled = window.pos();

    // The next run: a bar of its own, at the same place.
    FloatingBarPanel next(studio(), &hints, {}, arguments);
    next.show();
    EXPECT_TRUE(spinUntil([&] { return next.window().isVisible() && next.window().pos() == settled; }))
        << next.window().pos().x() << "," << next.window().pos().y();
}

TEST_F(BarDesktopTest, TheFirstPlaceIs14BelowATopPanel)
{
    QProcess tray;
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"),
                                          QStringLiteral("30"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                                          QStringLiteral("--SetPartialStrut"), QStringLiteral("true")});
    ASSERT_TRUE(tray.waitForStarted(10000));
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_TRUE(spinUntil([&] { return device(primary->availableGeometry()).top() >= 30; }))
        << primary->availableGeometry().top();
    studio().showBar();
    BarWindow& window = bar().window();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(window)); }));
    EXPECT_EQ(window.frameGeometry().top(), primary->availableGeometry().top() + 14);
    EXPECT_EQ(window.frameGeometry().center().x() / 4, primary->availableGeometry().center().x() / 4);
    tray.terminate();
    tray.waitForFinished(5000);
}

namespace {

bool xrandr(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xrandr"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// Two monitors side by side in place of the one, as a user's second screen; put back when it goes.
class SplitMonitors {
public:
    SplitMonitors()
    {
        const QRect whole = QGuiApplication::primaryScreen()->geometry();
        half = whole.width() / 2;
        const QString height = QString::number(whole.height());
        made = xrandr({QStringLiteral("--setmonitor"), QStringLiteral("left"),
                       QStringLiteral("%1/254x%2/286+0+0").arg(half).arg(height), QStringLiteral("screen")})
            && xrandr({QStringLiteral("--setmonitor"), QStringLiteral("right"),
                       QStringLiteral("%1/254x%2/286+%1+0").arg(half).arg(height), QStringLiteral("none")});
    }
    ~SplitMonitors()
    {
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("right")});
        xrandr({QStringLiteral("--delmonitor"), QStringLiteral("left")});
    }
    void dropRight() { xrandr({QStringLiteral("--delmonitor"), QStringLiteral("right")}); }

    bool made = false;
    int half = 0;
};

bool whollyOnAScreen(const QRect& frame)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(frame))
            return true;
    return false;
}

} // namespace

TEST_F(BarDesktopTest, ChangedMonitorsGiveABarWhollyOnScreen)
{
    if (ratio() != 1)
        GTEST_SKIP() << "monitors are set in device pixels";
    SplitMonitors monitors;
    ASSERT_TRUE(monitors.made);
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::screens().size() == 2; })) << QGuiApplication::screens().size();

    // Saved across the seam, more on the right one: it goes wholly onto the right one.
    UserDefaults::store()->setValue(FloatingBarPanel::positionKey, QStringLiteral("%1,200").arg(monitors.half - 200));
    studio().showBar();
    BarWindow& window = bar().window();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(window)); }));
    EXPECT_EQ(window.frameGeometry().left(), monitors.half);
    EXPECT_TRUE(whollyOnAScreen(window.frameGeometry()));

    // The right monitor goes away under the hidden bar: its next show is on the left one.
    studio().hideBar();
    monitors.dropRight();
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::screens().size() == 1; }));
    studio().showBar();
    ASSERT_TRUE(spinUntil([&] { return onScreen(idOf(window)); }));
    EXPECT_TRUE(spinUntil([&] { return whollyOnAScreen(window.frameGeometry()); }))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
}

TEST_F(BarDesktopTest, APlaceOffEveryScreenIsBroughtBack)
{
    UserDefaults::store()->setValue(FloatingBarPanel::positionKey, QStringLiteral("5000,-3000"));
    studio().showBar();
    BarWindow& window = bar().window();
    ASSERT_TRUE(spinUntil([&] { return window.isVisible(); }));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(spinUntil([&] { return available.contains(window.frameGeometry()); }))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
}

} // namespace kavo::test
