#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>

namespace kavo {

// What a capture stream or screenshot records: one window alone, a whole display, or a
// display limited to the windows of one application. A value, cheap to copy and compare.
struct ContentFilter {
    enum class Kind {
        none,
        window,              // the window alone, wherever it is ("desktop independent")
        display,             // everything on one display
        applicationOnDisplay // one display, showing only the windows of one application
    };

    Kind kind = Kind::none;
    std::uint32_t windowID = 0;  // Kind::window
    std::uint32_t displayID = 0; // Kind::display and Kind::applicationOnDisplay
    qint64 pid = 0;              // Kind::applicationOnDisplay: the application's process
    QString applicationID;       // Kind::applicationOnDisplay: its app id, for logs
    QRectF contentRect;          // the content's frame in global points when the filter was made

    static ContentFilter forWindow(std::uint32_t windowID, QRectF frame)
    {
        ContentFilter filter;
        filter.kind = Kind::window;
        filter.windowID = windowID;
        filter.contentRect = frame;
        return filter;
    }

    static ContentFilter forDisplay(std::uint32_t displayID, QRectF frame)
    {
        ContentFilter filter;
        filter.kind = Kind::display;
        filter.displayID = displayID;
        filter.contentRect = frame;
        return filter;
    }

    static ContentFilter forApplication(std::uint32_t displayID, QRectF displayFrame, qint64 pid,
                                        QString applicationID)
    {
        ContentFilter filter;
        filter.kind = Kind::applicationOnDisplay;
        filter.displayID = displayID;
        filter.pid = pid;
        filter.applicationID = std::move(applicationID);
        filter.contentRect = displayFrame;
        return filter;
    }

    bool operator==(const ContentFilter&) const = default;
};

} // namespace kavo
