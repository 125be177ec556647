#pragma once

#include <QRegion>

#include <cstdint>

namespace kavo {

// What a floating panel needs of the window system beyond the toolkit's window flags
// (always on top, a utility window that takes no focus): being on every desktop, out of the
// taskbar and pager, and glass when a compositor draws the screen.
class PanelHints {
public:
    virtual ~PanelHints() = default;

    // On every virtual desktop, with no taskbar or pager entry: beforeMap() right before
    // each map request (a window manager reads the state when it takes the window on),
    // afterMap() right after it (some rewrite the state of a mapping window).
    virtual void beforeMap(std::uint32_t windowID) = 0;
    virtual void afterMap(std::uint32_t windowID) = 0;
    // Whether a compositing manager draws the window's screen, so that translucent pixels
    // show what lies behind.
    virtual bool compositing() const = 0;
    // Asks the compositor to blur what lies behind the region (the window's device pixels);
    // an empty region withdraws the request.
    virtual void setBlurBehind(std::uint32_t windowID, const QRegion& region) = 0;
};

} // namespace kavo
