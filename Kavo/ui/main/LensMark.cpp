#include "Kavo/ui/main/LensMark.h"

#include <QFuture>
#include <QPainter>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace kavo {

namespace {

// Started by the first mark made, on the thread pool: the first image read loads Qt's image
// plugins, about 2 ms that the window's first paint, some turns later, need not wait for.
const QFuture<std::optional<QImage>>& orbReading()
{
    static const QFuture<std::optional<QImage>> reading = QtConcurrent::run([]() -> std::optional<QImage> {
        QImage read(LensMark::orbPath);
        if (read.isNull())
            return std::nullopt;
        return read;
    });
    return reading;
}

} // namespace

LensMark::LensMark(qreal size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    orbReading();
}

const std::optional<QImage>& LensMark::orb()
{
    static const std::optional<QImage> image = orbReading().result();
    return image;
}

void LensMark::paint(QPainter& painter, const QRectF& rect, qreal size, const std::optional<QImage>& image)
{
    const QRectF frame(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (image) {
        QSizeF fitted = image->size();
        fitted.scale(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.drawImage(target, *image);
    } else {
        const QPointF centre(frame.left() + 0.35 * size, frame.top() + 0.25 * size);
        QRadialGradient gradient(centre, size);
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(0.5, QColor(144, 169, 181));
        gradient.setColorAt(1, QColor(165, 184, 194));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(frame);
    }
    painter.restore();
}

void LensMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_size, orb());
}

} // namespace kavo
