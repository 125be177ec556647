#pragma once

#include "Kavo/platform/ContentFilter.h"
#include "Kavo/platform/ShareableContent.h"
#include "Kavo/platform/StreamConfiguration.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

namespace kavo {

// What the screen holds at one moment, as the composition needs it: the root's children from
// the bottom of the stack to the top, the monitors and the pointer.
struct CompositionScene {
    // The application window inside a top-level (the top-level itself for an override-redirect
    // window or where no window manager frames windows).
    struct Client {
        std::uint32_t window = 0;
        QRect pixmapRect;  // the window's pixmap (border included) in root coordinates
        QRect bounds;      // its client area (toolkit shadow frame taken off)
        qint64 pid = 0;
        bool hasAlpha = false;
        bool viewable = false;
    };
    struct TopLevel {
        std::uint32_t window = 0; // the root's child: a frame, or an override-redirect window
        QRect pixmapRect;
        bool hasAlpha = false;
        bool viewable = false;
        bool overrideRedirect = false;
        std::optional<Client> client; // absent for the window manager's own windows
    };
    struct Cursor {
        QPoint position; // the pointer, root coordinates
        QPoint hotspot;
        QSize size;
    };

    std::uint32_t root = 0;
    QList<TopLevel> stack;
    QList<ShareableDisplay> displays;
    std::optional<Cursor> cursor;
    QList<std::uint32_t> excluded; // windows whose sharing is "none"
};

// How one frame of a filter is composed: which window pixmaps are drawn where, bottom first,
// scaled to fit the output (aspect kept, centred, black around); a source only one pixel wider
// or higher than the output is cropped to it instead. The X round trips that carry
// it out are the compositor's; the choices are all made here.
struct CompositionPlan {
    enum class Outcome {
        compose,  // draw the plan
        blank,    // nothing of the source can be seen now (window unmapped, excluded, ...)
        noSource, // the filter's display does not exist
    };
    // One copy of a window's pixmap into the output (window 0: the cursor image; the root:
    // the screen as it is, windows included).
    struct Draw {
        std::uint32_t window = 0;
        QRect to;     // output pixels
        QPoint from;  // the pixmap position drawn at to's top-left, in the pixmap's scaled pixels
        bool blend = false;

        bool operator==(const Draw&) const = default;
    };

    std::uint32_t root = 0;
    Outcome outcome = Outcome::blank;
    QRect source;   // the recorded region in root coordinates
    QSize output;   // the frame's size
    QRect content;  // where the source lands in the frame
    double scale = 1.0;
    QList<Draw> draws;
    std::optional<Draw> cursor;

    // The windows whose pixmaps the draws use, in drawing order.
    QList<std::uint32_t> windows() const;
    // Whether the frame is the screen itself (one draw of the root): a display with no
    // excluded window on it needs no window pixmaps at all.
    bool fromScreen() const;

    static CompositionPlan make(const ContentFilter& filter, const StreamConfiguration& configuration,
                                const CompositionScene& scene);
};

} // namespace kavo
