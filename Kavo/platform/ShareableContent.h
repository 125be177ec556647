#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

namespace kavo {

// The application that owns a shareable window.
struct ShareableApplication {
    QString applicationID;   // the app id: desktop-file id, else WM_CLASS class, else executable name
    QString applicationName; // the name people know it by (the desktop file's Name, else the app id)
    qint64 pid = 0;

    bool operator==(const ShareableApplication&) const = default;
};

// A window the capture service can record. frame is the client area in global points
// (window-manager decorations excluded).
struct ShareableWindow {
    std::uint32_t windowID = 0;
    QString title;
    std::optional<ShareableApplication> owningApplication; // absent when no process owns it
    QRectF frame;
    bool onScreen = false;

    bool operator==(const ShareableWindow&) const = default;
};

// A display: id is the RandR output XID, frame the monitor rectangle in global points.
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    QRectF frame;

    int width() const { return int(frame.width()); }
    int height() const { return int(frame.height()); }

    bool operator==(const ShareableDisplay&) const = default;
};

// What can be recorded right now: windows front to back, displays in the order of the
// monitor list (the primary monitor first).
struct ShareableContent {
    QList<ShareableWindow> windows;
    QList<ShareableDisplay> displays;

    const ShareableWindow* window(std::uint32_t windowID) const
    {
        for (const auto& window : windows)
            if (window.windowID == windowID)
                return &window;
        return nullptr;
    }

    const ShareableDisplay* display(std::uint32_t displayID) const
    {
        for (const auto& display : displays)
            if (display.displayID == displayID)
                return &display;
        return nullptr;
    }

    bool operator==(const ShareableContent&) const = default;
};

} // namespace kavo
