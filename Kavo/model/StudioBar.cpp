#include "Kavo/model/Studio.h"

#include "Kavo/capture/KavoLog.h"
#include "Kavo/model/FloatingBar.h"
#include "Kavo/platform/ScreenCapture.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace kavo {

namespace {

// The primary screen's display: the one whose frame is the primary screen's, else the first.
const ShareableDisplay* primaryDisplay(const ShareableContent& content)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        for (const ShareableDisplay& display : content.displays)
            if (display.frame.toRect() == screen->geometry())
                return &display;
    return content.displays.isEmpty() ? nullptr : &content.displays.first();
}

} // namespace

FloatingBar& Studio::bar()
{
    if (!m_bar)
        m_bar = m_services.makeBar(*this);
    return *m_bar;
}

void Studio::showBar()
{
    setShowHUD(true);
    bar().show();
}

void Studio::hideBar()
{
    setShowHUD(false);
    bar().hide();
}

void Studio::resizeBar()
{
    bar().resize();
}

QCoro::Task<void> Studio::snapshotBar(QString path)
{
    if (!bar().frameOnScreen())
        co_return;
    ShareableContent content;
    try {
        content = co_await m_services.screenCapture.shareableContent(false, true);
    } catch (...) {
        co_return;
    }
    const ShareableDisplay* display = primaryDisplay(content);
    if (!display)
        co_return;
    const ShareableDisplay shown = *display;

    bar().setSharing(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int scale = screen ? std::max(1, int(std::trunc(screen->devicePixelRatio()))) : 2;
    StreamConfiguration configuration;
    configuration.width = shown.width() * scale;
    configuration.height = shown.height() * scale;
    configuration.showsCursor = false;
    QImage image;
    try {
        image = co_await m_services.screenCapture.screenshot(ContentFilter::forDisplay(shown.displayID, shown.frame),
                                                              configuration);
    } catch (...) {
    }
    // Never left capturable, whatever happened above.
    bar().setSharing(false);
    if (!image.isNull() && image.save(path, "PNG"))
        qCInfo(kavoLog(), "snapshot written");
}

} // namespace kavo
