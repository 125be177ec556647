#pragma once

#include "Kavo/platform/linux/x11/X11WindowControl.h"

namespace kavo::atspi {

// The accessibility backend raises, activates and sizes windows through the one window
// control of the X11 layer; this name keeps its includes and declarations as they are.
class X11WindowControl final : public kavo::X11WindowControl {
public:
    using kavo::X11WindowControl::X11WindowControl;
};

} // namespace kavo::atspi
