#pragma once

#include "Kavo/platform/ShareableContent.h"

#include <QList>

#include <optional>

namespace kavo {

class X11Connection;

// The displays: RandR monitors, the primary first. A display's id is the XID of its first
// output (the monitor's name atom for a monitor made without outputs), its frame the
// monitor's rectangle.
class X11Displays {
public:
    // Absent when the server does not answer.
    static std::optional<QList<ShareableDisplay>> read(const X11Connection& connection);
};

} // namespace kavo
