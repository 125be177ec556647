#pragma once

#include "Kavo/control/OutlineTarget.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <map>

namespace kavo {

// One read of the shared window: the outline text for the agent, the visible text, and the
// targets its references name. A reference means something only together with the snapshot
// that handed it out.
struct OutlineSnapshot {
    QString outline;
    QString text; // visible-text lines joined by line feeds
    QRectF window; // the window element's frame at the time of the read, screen points
    std::map<QString, OutlineTarget> targets; // "ref_<n>", n from 1 without gaps
    int elements = 0;      // references handed out (the highest n)
    qint64 milliseconds = 0;
    QList<QRectF> identity; // where the user's full name shows, relative to the window's top-left corner
    bool web = false;       // a web area was met

    bool operator==(const OutlineSnapshot&) const = default;
};

} // namespace kavo
