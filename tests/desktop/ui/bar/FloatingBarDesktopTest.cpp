#include "BarDesktopFixture.h"

#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/bar/AccountPopover.h"
#include "Kavo/ui/bar/BarChip.h"
#include "Kavo/ui/bar/BarIconButton.h"
#include "Kavo/ui/bar/BarPlacement.h"
#include "Kavo/ui/bar/BarPopup.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/FloatingBarView.h"

#include "desktop/capture/TestWindows.h"
#include "support/FixtureApp.h"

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

// The X window mapped for the widget now.
std::uint32_t idOf(const QWidget& widget)
{
    if (const QWindow* handle = widget.windowHandle(); handle && handle->handle())
        return std::uint32_t(handle->winId());
    return std::uint32_t(widget.winId());
}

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

    // A click on the bar keeps the fixture focused.
    FloatingBarView& view = bar().view();
    ASSERT_TRUE(spinUntil([&] { return onScreen(id); }));
    click(view.sourceChip());
    ASSERT_TRUE(spinUntil([&] { return view.sourcesOpen(); }));
    EXPECT_TRUE(activeWindow().endsWith(focused)) << activeWindow().toStdString();
    press(EventKey::Name::escape);
    EXPECT_TRUE(spinUntil([&] { return !view.sourcesOpen(); }));
    EXPECT_TRUE(activeWindow().endsWith(focused));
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
    EXPECT_TRUE(holdsOnly(shot, frame, red, &found)) << "bar seen: " << found.toStdString();

    // A tooltip as the user meets it: the pointer rests on the hide icon.
    FloatingBarView& view = bar().view();
    poster.postMouse(EventPoster::MouseEvent::moved, view.hideButton().mapToGlobal(view.hideButton().rect().center()));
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
    EXPECT_TRUE(holdsOnly(shot, frame, red, &found)) << "bar seen: " << found.toStdString();
    EXPECT_TRUE(holdsOnly(shot, tip, red, &found)) << "tooltip seen: " << found.toStdString();

    click(view.pairButton());
    ASSERT_TRUE(spinUntil([&] { return view.accountOpen() && onScreen(idOf(view.accountPopup())); }));
    const QRect popup = view.accountPopup().frameGeometry();
    shot = screenshot();
    EXPECT_TRUE(holdsOnly(shot, frame, red, &found)) << "bar seen: " << found.toStdString();
    EXPECT_TRUE(holdsOnly(shot, popup, red, &found)) << "pop-up seen: " << found.toStdString();
    press(EventKey::Name::escape);
    ASSERT_TRUE(spinUntil([&] { return !view.accountOpen(); }));

    // The check can see the bar: shared for a moment, it is there.
    bar().setSharing(true);
    shot = screenshot();
    bar().setSharing(false);
    EXPECT_FALSE(holdsOnly(shot, frame, red));
    shot = screenshot();
    EXPECT_TRUE(holdsOnly(shot, frame, red, &found)) << "bar seen after sharing: " << found.toStdString();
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

    struct Spy : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);
    // Press on the background between the mark and the chip, drag 200 right and 300 down.
    const QPoint grip = window.mapToGlobal(QPoint(bar().view().accountChip().x() - 5, window.height() / 2));
    poster.postMouse(EventPoster::MouseEvent::moved, grip);
    poster.postMouse(EventPoster::MouseEvent::leftDown, grip);
    for (int step = 1; step <= 10; ++step) {
        const QPoint to = grip + QPoint(20 * step, 30 * step);
        poster.postMouse(EventPoster::MouseEvent::moved, to);
        ASSERT_TRUE(spinUntil([&] { return poster.pointerPosition() == QPointF(to); }));
    }
    poster.postMouse(EventPoster::MouseEvent::leftUp, grip + QPoint(200, 300));
    const QPoint moved = first + QPoint(200, 300);
    ASSERT_TRUE(spinUntil([&] { return (window.pos() - moved).manhattanLength() <= 2; }))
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
