#include "Kavo/ui/bar/BarWindowExclusion.h"

#include "Kavo/platform/CaptureExclusion.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QPlatformSurfaceEvent>
#include <QWindow>

namespace kavo {

BarWindowExclusion::BarWindowExclusion(QWidget& bar)
    : m_bar(bar)
{
    qApp->installEventFilter(this);
}

BarWindowExclusion::~BarWindowExclusion()
{
    qApp->removeEventFilter(this);
    for (const std::uint32_t id : std::as_const(m_windows))
        if (id != 0)
            CaptureExclusion::include(id);
}

bool BarWindowExclusion::belongsToBar(const QWidget* window) const
{
    for (const QWidget* widget = window; widget; widget = widget->parentWidget())
        if (widget == &m_bar)
            return true;
    return false;
}

void BarWindowExclusion::setSharing(bool sharing)
{
    m_sharing = sharing;
    if (!m_bar.testAttribute(Qt::WA_WState_Created))
        return;
    const auto id = nativeID(m_bar);
    if (sharing)
        CaptureExclusion::include(id);
    else
        CaptureExclusion::exclude(id);
}

bool BarWindowExclusion::eventFilter(QObject* watched, QEvent* event)
{
    // A widget's Show comes after its native window was made and before the map request.
    if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
        // Qt gives a tooltip window no parent, so nothing leads from it to the bar: the bar's
        // tooltips are shown here, where their window is known as the bar's when it appears.
        auto* widget = static_cast<QWidget*>(watched);
        if (!belongsToBar(widget))
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // Without a tooltip of its own the widget passes the request on to its parent.
        if (widget->toolTip().isEmpty())
            return false;
        m_showingTip = true;
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), widget->toolTipDuration());
        m_showingTip = false;
        // The X platform makes a tooltip's window anew as it shows it, without a word: the
        // new one is registered here, before the map request leaves the process.
        recheck();
        return true;
    }
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && (belongsToBar(widget) || (m_showingTip && widget->windowType() == Qt::ToolTip))) {
            track(*widget);
            QMetaObject::invokeMethod(this, &BarWindowExclusion::recheck, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::PlatformSurface && watched->isWindowType()) {
        // The platform may make a window's native window anew (a tooltip does when it turns
        // translucent): the new one is registered before it is mapped, the old one removed.
        const auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() != watched)
                continue;
            if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                release(widget);
            else if (belongsToBar(widget) || m_windows.contains(widget))
                track(*widget);
            break;
        }
    }
    return false;
}

std::uint32_t BarWindowExclusion::nativeID(QWidget& window)
{
    // The native window is the QWindow's; a widget's own id can lag behind a remade one.
    if (QWindow* handle = window.windowHandle(); handle && handle->handle())
        return std::uint32_t(handle->winId());
    return std::uint32_t(window.winId());
}

void BarWindowExclusion::track(QWidget& window)
{
    const auto id = nativeID(window);
    if (const auto known = m_windows.find(&window); known != m_windows.end() && known.value() != id && known.value() != 0)
        CaptureExclusion::include(known.value());
    if (!m_windows.contains(&window))
        connect(&window, &QObject::destroyed, this, &BarWindowExclusion::forget);
    m_windows.insert(&window, id);
    if (&window == &m_bar && m_sharing)
        CaptureExclusion::include(id);
    else
        CaptureExclusion::exclude(id);
}

void BarWindowExclusion::recheck()
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        auto* widget = static_cast<QWidget*>(it.key());
        if (it.value() != 0 && widget->testAttribute(Qt::WA_WState_Created) && nativeID(*widget) != it.value())
            track(*widget);
    }
}

void BarWindowExclusion::release(QObject* window)
{
    // Still the bar's: a native window made for it again is registered again.
    const auto it = m_windows.find(window);
    if (it == m_windows.end() || it.value() == 0)
        return;
    CaptureExclusion::include(it.value());
    it.value() = 0;
}

void BarWindowExclusion::forget(QObject* window)
{
    const auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    if (it.value() != 0)
        CaptureExclusion::include(it.value());
    m_windows.erase(it);
}

} // namespace kavo
