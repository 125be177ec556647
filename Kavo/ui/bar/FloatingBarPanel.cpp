#include "Kavo/ui/bar/FloatingBarPanel.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/PanelHints.h"
#include "Kavo/platform/UserDefaults.h"
#include "Kavo/ui/bar/BarPlacement.h"
#include "Kavo/ui/bar/BarSwitches.h"
#include "Kavo/ui/bar/BarWindow.h"
#include "Kavo/ui/bar/BarWindowExclusion.h"
#include "Kavo/ui/bar/FloatingBarView.h"
#include "Kavo/ui/bar/GlassBackdrop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace kavo {

namespace {

constexpr int tuneDelayMs = 50;

} // namespace

FloatingBarPanel::FloatingBarPanel(Studio& studio, PanelHints* hints, BarScenes scenes, QStringList arguments)
    : m_hints(hints)
    , m_arguments(std::move(arguments))
    , m_view(new FloatingBarView(studio, std::move(scenes), m_arguments))
    , m_backdrop(new GlassBackdrop(BarSwitches::material(m_arguments), BarSwitches::glassAlpha(m_arguments)))
    , m_window(std::make_unique<BarWindow>(m_backdrop, m_view))
    , m_exclusion(std::make_unique<BarWindowExclusion>(*m_window))
{
    QObject::connect(m_window.get(), &BarWindow::moveSettled, m_window.get(), [this] {
        if (m_visible)
            savePosition();
    });
    if (const auto saved = savedPosition())
        m_window->move(*saved);
    else
        m_window->move(0, 0);
}

std::function<std::unique_ptr<FloatingBar>(Studio&)> FloatingBarPanel::maker(PanelHints* hints, BarScenes scenes,
                                                                             QStringList arguments)
{
    return [hints, scenes = std::move(scenes), arguments = std::move(arguments)](Studio& studio) {
        return std::unique_ptr<FloatingBar>(std::make_unique<FloatingBarPanel>(studio, hints, scenes, arguments));
    };
}

FloatingBarPanel::~FloatingBarPanel()
{
    // The exclusion outlives the windows it tracks, so each is removed from the registry.
    m_window.reset();
    m_exclusion.reset();
}

std::optional<QPoint> FloatingBarPanel::savedPosition() const
{
    const auto text = UserDefaults::stringValue(*UserDefaults::store(), positionKey);
    if (!text)
        return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const QPoint point(parts[0].trimmed().toInt(&xOk), parts[1].trimmed().toInt(&yOk));
    if (!xOk || !yOk)
        return std::nullopt;
    return point;
}

void FloatingBarPanel::savePosition() const
{
    const QPoint at = m_window->pos();
    UserDefaults::store()->setValue(positionKey, QStringLiteral("%1,%2").arg(at.x()).arg(at.y()));
}

void FloatingBarPanel::place()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect frame(m_window->pos(), m_window->size());
    if (frame.topLeft() == QPoint(0, 0)) {
        m_window->move(BarPlacement::firstOrigin(primary->availableGeometry(), frame.size()));
        return;
    }
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    m_window->move(BarPlacement::keptOnScreen(frame, areas, primary->availableGeometry()));
}

void FloatingBarPanel::show()
{
    m_window->fit();
    if (!m_visible) {
        place();
        m_compositing = m_hints && m_hints->compositing();
        m_backdrop->setOpaque(!m_compositing);
        m_window->setCapsuleMask(!m_compositing);
        const auto id = std::uint32_t(m_window->winId());
        if (m_hints)
            m_hints->beforeMap(id);
        m_window->show();
        if (m_hints)
            m_hints->afterMap(id);
    }
    m_window->raise();
    m_visible = true;
    QTimer::singleShot(tuneDelayMs, m_window.get(), [this] { tuneGlass(); });
}

void FloatingBarPanel::hide()
{
    if (m_visible)
        savePosition();
    m_window->hide();
    m_visible = false;
}

void FloatingBarPanel::resize()
{
    m_window->fit();
}

void FloatingBarPanel::setSharing(bool sharing)
{
    m_exclusion->setSharing(sharing);
}

std::optional<QRect> FloatingBarPanel::frameOnScreen() const
{
    if (!m_visible)
        return std::nullopt;
    return QRect(m_window->pos(), m_window->size());
}

void FloatingBarPanel::tuneGlass()
{
    m_backdrop->setBlur(BarSwitches::blur(m_arguments));
    m_backdrop->setTint(BarSwitches::tint(m_arguments));
    if (!m_hints || !m_window->testAttribute(Qt::WA_WState_Created))
        return;
    const auto id = std::uint32_t(m_window->winId());
    if (m_compositing && m_backdrop->blur() > 0) {
        const qreal ratio = m_window->devicePixelRatioF();
        const QSize pixels(int(std::ceil(m_window->width() * ratio)), int(std::ceil(m_window->height() * ratio)));
        m_hints->setBlurBehind(id, QRegion(QRect(QPoint(), pixels)));
    } else {
        m_hints->setBlurBehind(id, {});
    }
}

} // namespace kavo
