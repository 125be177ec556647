#include "Kavo/ui/main/FocusRing.h"

#include "Kavo/ui/main/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPointer>

namespace kavo {

namespace {

// Remembers whether focus last moved by the keyboard or by the pointer.
class FocusWatch : public QObject {
public:
    using QObject::QObject;
    bool keyboard = true;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::MouseFocusReason:
                keyboard = false;
                break;
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                keyboard = true;
                break;
            default:
                break;
            }
        }
        return false;
    }
};

FocusWatch* watch()
{
    static QPointer<FocusWatch> watching;
    if (!watching && qApp) {
        watching = new FocusWatch(qApp);
        qApp->installEventFilter(watching);
    }
    return watching;
}

} // namespace

void FocusRing::watchFocus()
{
    watch();
}

bool FocusRing::shows(const QWidget& widget)
{
    if (!widget.hasFocus())
        return false;
    const FocusWatch* watching = watch();
    return !watching || watching->keyboard || qobject_cast<const QLineEdit*>(&widget);
}

void FocusRing::paint(QPainter& painter, const QRectF& shape, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = Theme::accent();
    colour.setAlphaF(0.75);
    painter.setPen(QPen(colour, 2.5));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring = shape.adjusted(-1.75, -1.75, 1.75, 1.75);
    const qreal r = radius < 0 ? ring.height() / 2 : radius + 1.75;
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

void FocusRing::paintIfShown(QPainter& painter, const QWidget& widget, const QRectF& shape, qreal radius)
{
    if (!shows(widget))
        return;
    painter.save();
    painter.setOpacity(1);
    paint(painter, shape, radius);
    painter.restore();
}

} // namespace kavo
