#include "Kavo/ui/bar/BarPlacement.h"

#include <algorithm>

namespace kavo {

QPoint BarPlacement::firstOrigin(const QRect& available, const QSize& size)
{
    return {available.x() + (available.width() - size.width()) / 2, available.y() + topInset};
}

QPoint BarPlacement::keptOnScreen(const QRect& frame, const QList<QRect>& availableAreas, const QRect& primary)
{
    QRect area = primary;
    qint64 best = 0;
    for (const QRect& candidate : availableAreas) {
        const QRect common = candidate.intersected(frame);
        const qint64 covered = qint64(common.width()) * common.height();
        if (!common.isEmpty() && covered > best) {
            best = covered;
            area = candidate;
        }
    }
    const int x = std::max(area.left(), std::min(frame.x(), area.x() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.y(), area.y() + area.height() - frame.height()));
    return {x, y};
}

} // namespace kavo
