#include "Kavo/app/KavoIcon.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace kavo {

QIcon KavoIcon::load(const QString& path)
{
    if (QFile::exists(path)) {
        const QPixmap pixmap(path);
        if (!pixmap.isNull())
            return QIcon(pixmap);
    }
    return aperture();
}

QIcon KavoIcon::aperture()
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(size / 2.0, size / 2.0);
        const double outer = size * 0.44;
        painter.setPen(QPen(QColor(0x1f, 0x23, 0x28), std::max(1.0, size / 12.0)));
        painter.setBrush(QColor(0xf4, 0xf5, 0xf7));
        painter.drawEllipse(centre, outer, outer);
        // Six blades around an open centre.
        for (int blade = 0; blade < 6; ++blade) {
            const double angle = blade * M_PI / 3;
            const QPointF start = centre + QPointF(std::cos(angle), std::sin(angle)) * outer * 0.85;
            const QPointF end = centre + QPointF(std::cos(angle + 2.2), std::sin(angle + 2.2)) * outer * 0.35;
            painter.drawLine(start, end);
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace kavo
