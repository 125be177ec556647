#pragma once

#include "Kavo/platform/WindowInfo.h"

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

namespace kavo {

// The EWMH window types, as a window declares them (most preferred first).
enum class WindowType {
    desktop,
    dock,
    toolbar,
    menu,
    utility,
    splash,
    dialog,
    dropdownMenu,
    popupMenu,
    tooltip,
    notification,
    combo,
    dnd,
    normal,
};

// What the X server says about one client window (or override-redirect window), as read in
// one pass; the rules that turn it into a window-list entry live here, apart from the round
// trips, so that they are tested without a server.
struct WindowFacts {
    std::uint32_t window = 0;
    bool overrideRedirect = false;
    bool viewable = false;           // mapped, and every ancestor mapped
    bool hidden = false;             // _NET_WM_STATE_HIDDEN (minimised)
    QList<WindowType> types;         // _NET_WM_WINDOW_TYPE
    QRect area;                      // the window's inside in root coordinates (border excluded)
    std::optional<QMargins> gtkFrameExtents; // _GTK_FRAME_EXTENTS: the toolkit's own shadow frame
    std::optional<std::uint32_t> opacity;    // _NET_WM_WINDOW_OPACITY, 0 ... 0xffffffff
    QString netWmName;               // _NET_WM_NAME (UTF-8)
    QString wmName;                  // WM_NAME
    qint64 pid = 0;                  // X-Resource client pid, else _NET_WM_PID; 0 unknown

    // The client area: the window's inside less the toolkit's shadow frame.
    QRect bounds() const { return clientArea(area, gtkFrameExtents); }
    // The one rule for a window's bounds, shared by everything that places or matches windows.
    static QRect clientArea(const QRect& area, const std::optional<QMargins>& gtkFrameExtents);
    int layer() const;
    double alpha() const;
    QString name() const;
    bool onScreen() const { return viewable && !hidden; }
    bool isDesktop() const { return types.contains(WindowType::desktop); }

    WindowInfo info() const;
};

} // namespace kavo
