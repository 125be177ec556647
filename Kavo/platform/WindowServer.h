#pragma once

#include "Kavo/platform/WindowInfo.h"

#include <QList>

#include <cstdint>
#include <optional>

namespace kavo {

// The window server's list of windows. Both reads are short synchronous calls that any
// thread may make (the overlay watch reads the list every 33 ms on the GUI thread).
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // The windows on screen, front to back, pop-ups and override-redirect windows included.
    // Empty when the list cannot be read.
    virtual QList<WindowInfo> onScreenWindows() = 0;

    // One window by number, on screen or not; absent when there is no such window.
    virtual std::optional<WindowInfo> window(std::uint32_t number) = 0;
};

} // namespace kavo
