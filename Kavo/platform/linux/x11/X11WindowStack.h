#pragma once

#include "Kavo/platform/linux/x11/X11WindowProbe.h"

#include <QList>

#include <xcb/xcb.h>

#include <optional>
#include <unordered_map>

namespace kavo {

class X11Connection;

// One child of the root in stacking order: a window manager's frame or an override-redirect
// window, with the application window inside it when there is one.
struct X11StackEntry {
    xcb_window_t window = XCB_NONE;
    X11WindowGeometry::Result geometry;
    xcb_visualid_t visual = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    // The application window: the client in a frame, or the window itself when it is
    // override-redirect or no window manager frames windows. Its facts carry the owner pid.
    std::optional<X11WindowProbe::Result> client;
};

// Reads the window stack: the root's children (override-redirect pop-ups included) joined
// with the window manager's client list. Which frame holds which client and who owns a window
// are kept from pass to pass, so that a pass over windows already seen costs one round trip;
// new windows cost one more. Not thread-safe: one reader per thread or a lock around it.
class X11WindowStack {
public:
    explicit X11WindowStack(const X11Connection& connection);

    // Bottom to top; absent when the root cannot be read (the connection is broken).
    std::optional<QList<X11StackEntry>> read();

    // Round trips the last read took (for measurements).
    int lastRoundTrips() const { return m_roundTrips; }

private:
    const X11Connection& m_connection;
    QList<xcb_window_t> m_children;                           // the root's children last pass
    std::unordered_map<xcb_window_t, xcb_window_t> m_frameOf; // client -> root child holding it
    std::unordered_map<xcb_window_t, xcb_window_t> m_clientOf; // root child -> its application window
    std::unordered_map<xcb_window_t, qint64> m_pids;          // application window -> owner pid
    int m_roundTrips = 0;
};

} // namespace kavo
