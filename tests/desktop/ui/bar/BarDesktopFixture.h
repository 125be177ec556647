#pragma once

#include "Kavo/model/Studio.h"
#include "Kavo/platform/linux/DesktopWorkspace.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11PanelHints.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/ui/bar/FloatingBarPanel.h"

#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "support/RunTask.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace kavo::test {

// The real bar around a real model on the test desktop: its X11 hints, the desktop's capture
// and window list, XTest for the user's clicks and keys, xprop for what the window manager
// was told.
class BarDesktopTest : public ::testing::Test {
protected:
    BarDesktopTest()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }

    Studio& studio()
    {
        if (!m_studio) {
            // The bar as the application makes it.
            auto makeBar = FloatingBarPanel::maker(&hints, BarScenes{[this] { ++opened; }, {}}, arguments);
            StudioServices services{screen, windows, clock, credentials, controls, [this, makeBar](Studio& model) {
                                        std::unique_ptr<FloatingBar> made = makeBar(model);
                                        panel = static_cast<FloatingBarPanel*>(made.get());
                                        return made;
                                    }};
            services.workspace = &workspace;
            m_studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
        }
        return *m_studio;
    }
    FloatingBarPanel& bar()
    {
        studio().bar();
        return *panel;
    }

    // One property of a window as xprop prints it ("" when it has none).
    static QString xprop(std::uint32_t window, const QString& property)
    {
        QProcess process;
        process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static QString rootProperty(const QString& property)
    {
        QProcess process;
        process.start(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    static QString activeWindow() { return rootProperty(QStringLiteral("_NET_ACTIVE_WINDOW")); }
    // The X window mapped for the widget now.
    static std::uint32_t idOf(const QWidget& widget)
    {
        if (const QWindow* handle = widget.windowHandle(); handle && handle->handle())
            return std::uint32_t(handle->winId());
        return std::uint32_t(widget.winId());
    }
    // Whether the window server lists the window as shown (an override-redirect pop-up too).
    bool onScreen(std::uint32_t window)
    {
        for (const WindowInfo& info : windows.onScreenWindows())
            if (info.number == window)
                return info.onScreen;
        return false;
    }
    // Qt places windows in logical pixels; the X server, XTest and captures count device
    // pixels (QT_SCALE_FACTOR runs the suite at 1.5 and 2).
    static qreal ratio() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }
    static QPoint device(const QPoint& logical) { return (QPointF(logical) * ratio()).toPoint(); }
    static QRect device(const QRect& logical)
    {
        return QRectF(QPointF(logical.topLeft()) * ratio(), QSizeF(logical.size()) * ratio()).toAlignedRect();
    }
    // Pointer moves and clicks of the left button at global logical points, as the user makes them.
    void moveTo(const QPoint& at) { poster.postMouse(EventPoster::MouseEvent::moved, device(at)); }
    void click(const QPoint& at)
    {
        poster.postMouse(EventPoster::MouseEvent::moved, device(at));
        poster.postMouse(EventPoster::MouseEvent::leftDown, device(at));
        poster.postMouse(EventPoster::MouseEvent::leftUp, device(at));
    }
    void click(const QWidget& widget) { click(widget.mapToGlobal(widget.rect().center())); }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            const EventKey key = EventKey::of(c.unicode());
            poster.prepareKey(key);
            poster.postKey(key, {}, true, KeyDestination::toSystem());
            poster.postKey(key, {}, false, KeyDestination::toSystem());
        }
    }
    void press(EventKey::Name name)
    {
        const EventKey key = EventKey::named(name);
        poster.postKey(key, {}, true, KeyDestination::toSystem());
        poster.postKey(key, {}, false, KeyDestination::toSystem());
    }

    // A still of the whole primary display, the pointer left out.
    QImage screenshot()
    {
        const ShareableContent content = runTask(screen.shareableContent(false, true));
        EXPECT_FALSE(content.displays.isEmpty());
        if (content.displays.isEmpty())
            return {};
        const ShareableDisplay& display = content.displays.first();
        StreamConfiguration configuration;
        configuration.width = int(display.frame.width());
        configuration.height = int(display.frame.height());
        configuration.showsCursor = false;
        return runTask(screen.screenshot(ContentFilter::forDisplay(display.displayID, display.frame), configuration));
    }

    QStringList arguments{QStringLiteral("kavo")};
    X11ScreenCapture screen;
    X11WindowServer windows;
    SystemClock clock;
    FakeCredentialStore credentials;
    FakeDesktopControls controls;
    DesktopWorkspace workspace;
    X11PanelHints hints;
    X11EventPoster poster;
    QTemporaryDir library;
    FloatingBarPanel* panel = nullptr;
    // How often the bar asked for the main window.
    int opened = 0;

private:
    QTemporaryDir m_settings;
    std::unique_ptr<Studio> m_studio;
};

} // namespace kavo::test
