#include "Kavo/ui/bar/BarPopup.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kavo {

namespace {

// Between the chip's bottom edge and the pop-over.
constexpr int gap = 6;
// A press on the chip within this time after a press outside closed the pop-up is that press.
constexpr int samePressMs = 250;

} // namespace

BarPopup::BarPopup(QWidget* content, int width, std::optional<int> height, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_content(content)
    , m_width(width)
    , m_height(height)
{
    setAttribute(Qt::WA_NoMouseReplay);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content);
    m_content->installEventFilter(this);
    refit();
}

QPoint BarPopup::placement(const QRect& anchor, const QSize& size, const QRect& available)
{
    int x = anchor.center().x() + 1 - size.width() / 2;
    int y = anchor.bottom() + 1 + gap;
    if (!available.isEmpty()) {
        x = std::max(available.left(), std::min(x, available.x() + available.width() - size.width()));
        // No room below: above the chip instead.
        if (y + size.height() > available.y() + available.height())
            y = std::max(available.top(), anchor.top() - gap - size.height());
    }
    return {x, y};
}

void BarPopup::refit()
{
    int height = 0;
    if (m_height) {
        height = *m_height;
    } else {
        QLayout* layout = m_content->layout();
        if (layout)
            layout->activate();
        height = m_content->hasHeightForWidth() ? m_content->heightForWidth(m_width) : m_content->sizeHint().height();
        if (layout && layout->hasHeightForWidth())
            height = layout->totalHeightForWidth(m_width);
    }
    setFixedSize(m_width, std::max(1, height));
    if (isVisible())
        moveUnderAnchor();
}

void BarPopup::moveUnderAnchor()
{
    if (!m_anchor)
        return;
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const QScreen* screen = m_anchor->screen();
    move(placement(anchor, size(), screen ? screen->availableGeometry() : QRect()));
}

void BarPopup::openUnder(QWidget& anchor)
{
    m_anchor = &anchor;
    refit();
    moveUnderAnchor();
    show();
}

void BarPopup::toggleUnder(QWidget& anchor)
{
    if (isVisible()) {
        close();
        return;
    }
    if (m_closedByPress.isValid() && m_closedByPress.elapsed() < samePressMs) {
        m_closedByPress.invalidate();
        return;
    }
    openUnder(anchor);
}

bool BarPopup::eventFilter(QObject* watched, QEvent* event)
{
    // Height by height-for-width after every change, re-anchored.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_height)
        QMetaObject::invokeMethod(this, &BarPopup::refit, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void BarPopup::mousePressEvent(QMouseEvent* event)
{
    // A pop-up sees the press that lands outside it first, and closes on it.
    if (!rect().contains(event->position().toPoint()))
        m_closedByPress.start();
    QWidget::mousePressEvent(event);
}

void BarPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

} // namespace kavo
