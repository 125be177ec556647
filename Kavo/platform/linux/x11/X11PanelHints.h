#pragma once

#include "Kavo/platform/PanelHints.h"

#include <xcb/xcb.h>

namespace kavo {

// The panel hints of EWMH, sent on the toolkit's own X connection: a message sent right
// after the toolkit's map request then reaches the window manager after the map, in order.
class X11PanelHints final : public PanelHints {
public:
    // Needs the application's X connection (the xcb platform); without one every call does
    // nothing and compositing() is false.
    X11PanelHints();

    void beforeMap(std::uint32_t windowID) override;
    void afterMap(std::uint32_t windowID) override;
    bool compositing() const override;
    void setBlurBehind(std::uint32_t windowID, const QRegion& region) override;

private:
    xcb_atom_t intern(const char* name) const;
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2,
                    std::uint32_t d3);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_state = 0;
    xcb_atom_t m_sticky = 0;
    xcb_atom_t m_skipTaskbar = 0;
    xcb_atom_t m_skipPager = 0;
    xcb_atom_t m_desktop = 0;
    xcb_atom_t m_compositorSelection = 0;
    xcb_atom_t m_blurRegion = 0;
};

} // namespace kavo
