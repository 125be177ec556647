#pragma once

#include <QString>

namespace kavo {

// One position of the synthetic pointer that a recording's viewer draws: window-relative
// points, milliseconds since the driver started, "move" or "click".
struct PointerSample {
    double x = 0;
    double y = 0;
    qint64 atMs = 0;
    QString kind;

    bool operator==(const PointerSample&) const = default;
};

} // namespace kavo
