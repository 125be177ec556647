#pragma once

#include "Kavo/platform/ContentFilter.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace kavo {

// One capturable window or display, as the application lists it and the agent sees it.
// id: "window-<number>", "display-<id>", or an upper-case UUID for a source picked in the
// source picker. width and height: points for listed sources, the fitted even pixel size for
// picked ones. A source with a window number is a window source.
struct CaptureSource {
    QString id;
    QString title;
    ContentFilter filter;
    int width = 0;
    int height = 0;
    QList<std::uint32_t> windowIDs;
    QList<std::uint32_t> displayIDs;

    bool operator==(const CaptureSource&) const = default;
};

} // namespace kavo
