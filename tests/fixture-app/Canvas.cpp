#include "Canvas.h"

#include "FixtureReport.h"

#include <QMouseEvent>
#include <QPainter>

namespace kavo::fixture {

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("canvas"));
    setMinimumSize(240, 90);
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(QPen(Qt::darkBlue, 2));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    QFont font = painter.font();
    font.setPointSize(16);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, drawnText());

    // Where the drawn text is on screen, for tests that read it from the pixels: "canvas x y
    // width height", global, again whenever it moved.
    const QRect global(mapToGlobal(QPoint(0, 0)), size());
    if (global != m_reported) {
        m_reported = global;
        report(QStringLiteral("canvas"), {QString::number(global.x()), QString::number(global.y()),
                                          QString::number(global.width()), QString::number(global.height())});
    }
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    report(QStringLiteral("clicked"), {objectName(), QString::number(at.x()), QString::number(at.y())});
    QWidget::mousePressEvent(event);
}

} // namespace kavo::fixture
