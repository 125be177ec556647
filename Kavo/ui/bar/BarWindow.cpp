#include "Kavo/ui/bar/BarWindow.h"

#include "Kavo/ui/bar/GlassBackdrop.h"

#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainterPath>
#include <QWindow>

namespace kavo {

namespace {

// A move counts as settled when no further move came for this long.
constexpr int settleMs = 400;

} // namespace

BarWindow::BarWindow(GlassBackdrop* backdrop, QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_backdrop(backdrop)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The window is never active, and tooltips would otherwise show only in active windows.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Kavo"));
    m_backdrop->setParent(this);
    m_content->setParent(this);
    m_backdrop->lower();
    m_content->installEventFilter(this);
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &BarWindow::moveSettled);
    fit();
}

QRegion BarWindow::capsule(const QSize& size)
{
    const qreal radius = size.height() / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void BarWindow::fit()
{
    if (m_fitting)
        return;
    m_fitting = true;
    if (QLayout* layout = m_content->layout())
        layout->activate();
    const QSize size = m_content->sizeHint().expandedTo(QSize(1, 1));
    m_content->setGeometry(QRect(QPoint(), size));
    m_backdrop->setGeometry(QRect(QPoint(), size));
    setFixedSize(size);
    if (m_masked)
        setMask(capsule(size));
    m_fitting = false;
}

void BarWindow::setCapsuleMask(bool masked)
{
    m_masked = masked;
    if (masked)
        setMask(capsule(size()));
    else
        clearMask();
}

bool BarWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Whatever changes the content's size hint (a state, a longer source name, a server
    // switch) refits the window, so that neither the content nor the glass is cut.
    if (watched == m_content && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        QMetaObject::invokeMethod(this, &BarWindow::fit, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void BarWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    QWindow* window = windowHandle();
    m_pressed = true;
    m_draggingByHand = !(window && window->startSystemMove());
    m_dragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void BarWindow::mouseMoveEvent(QMouseEvent* event)
{
    // A window manager that took the move grabs the pointer: motion still arriving here means
    // it did not, whatever it answered.
    if (m_pressed && (event->buttons() & Qt::LeftButton))
        m_draggingByHand = true;
    if (m_draggingByHand && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void BarWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if (m_draggingByHand) {
        m_draggingByHand = false;
        m_settle.start();
    }
}

void BarWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (isVisible())
        m_settle.start();
}

} // namespace kavo
