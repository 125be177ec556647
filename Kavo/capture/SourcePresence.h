#pragma once

namespace kavo {

// Whether what a recording records is still there, as the recording watchdog judges it.
enum class SourcePresence {
    present,             // every recorded display and window is there and visible
    windowClosed,        // a recorded window no longer exists
    windowHidden,        // a recorded window exists but is not on screen
    displayDisconnected, // a recorded display no longer exists
};

} // namespace kavo
