#include "Kavo/ui/bar/BarWindowExclusion.h"

#include "Kavo/platform/CaptureExclusion.h"

#include <QApplication>
#include <QEvent>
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
    const auto id = std::uint32_t(m_bar.winId());
    if (sharing)
        CaptureExclusion::include(id);
    else
        CaptureExclusion::exclude(id);
}

bool BarWindowExclusion::eventFilter(QObject* watched, QEvent* event)
{
    // A widget's Show comes after its native window was made and before the map request.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && belongsToBar(widget))
            track(*widget);
    } else if (event->type() == QEvent::PlatformSurface) {
        const auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
        if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
                if (auto* widget = qobject_cast<QWidget*>(it.key()); widget && widget->windowHandle() == watched) {
                    forget(widget);
                    break;
                }
    }
    return false;
}

void BarWindowExclusion::track(QWidget& window)
{
    const auto id = std::uint32_t(window.winId());
    if (const auto known = m_windows.find(&window); known != m_windows.end() && known.value() != id)
        CaptureExclusion::include(known.value());
    if (!m_windows.contains(&window))
        connect(&window, &QObject::destroyed, this, &BarWindowExclusion::forget);
    m_windows.insert(&window, id);
    if (&window == &m_bar && m_sharing)
        CaptureExclusion::include(id);
    else
        CaptureExclusion::exclude(id);
}

void BarWindowExclusion::forget(QObject* window)
{
    const auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    CaptureExclusion::include(it.value());
    m_windows.erase(it);
}

} // namespace kavo
