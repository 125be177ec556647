#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>

namespace kavo {

// One entry of the window-server list. bounds is the client area in global points (the window
// manager's decorations excluded, a toolkit's own shadow frame taken off), layer one of the
// WindowLevel numbers, alpha the window's opacity (1 when it sets none).
struct WindowInfo {
    std::uint32_t number = 0; // the client window's XID
    qint64 ownerPID = 0;      // 0 when no process could be found
    QRectF bounds;
    int layer = 0;
    double alpha = 1.0;
    QString name;
    bool onScreen = false;

    bool operator==(const WindowInfo&) const = default;
};

} // namespace kavo
