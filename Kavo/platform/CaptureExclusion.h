#pragma once

#include <QList>

#include <cstdint>

namespace kavo {

// The application's own windows whose sharing is "none": no capture of this process ever
// draws them (and the capture service does not offer them as shareable windows). Process-wide
// and thread-safe, since every composition on every capture thread consults it.
class CaptureExclusion {
public:
    // Sharing "none" for the window (its XID) until include() is called.
    static void exclude(std::uint32_t windowID);
    // Sharing "read only": the window may appear in captures again.
    static void include(std::uint32_t windowID);

    static bool isExcluded(std::uint32_t windowID);
    static QList<std::uint32_t> excludedWindows();
};

} // namespace kavo
