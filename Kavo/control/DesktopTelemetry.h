#pragma once

#include "Kavo/control/PointerSample.h"

#include <QJsonArray>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QVariantMap>

#include <optional>

namespace kavo {

// What a recording's viewer gets of the agent's work in the shared window: the synthetic
// pointer, the trail of clicks, the timeline of actions and where the user's full name showed,
// in fractions of the recorded region (of the window while the control is not placed in one).
// Pure: the desktop control hands in a copy of its records under its lock.
struct DesktopTelemetry {
    // Where the window lies in the recorded region.
    struct Placement {
        QPointF offset; // the window's origin less the region's
        QSizeF region;
        QSizeF window;  // the window's size when it was placed
    };

    struct Records {
        QList<PointerSample> pointer;
        QList<QVariantMap> timeline; // "type", "atMs", and "frame" (window-relative), "element"
        QJsonArray sightings;        // {"atMs", "rects": [{"x", "y", "width", "height"}]}, window fractions
        std::optional<QSizeF> windowSize; // at the last outline read; absent before the first
        std::optional<Placement> placement;
    };

    QJsonArray pointer;  // "pointerTelemetry"
    QJsonArray trail;    // "pointerTrail"
    QJsonArray timeline; // "semanticTimeline"
    QJsonArray identity; // "identitySightings"

    static DesktopTelemetry from(const Records& records);
};

} // namespace kavo
