#pragma once

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace kavo {

class DesktopControl;

// What the model needs of desktop control to hand the agent a control of the shared window:
// whether the system lets this application operate other windows, its prompt, and a new
// control of one window. The model keeps the control it was given and never looks inside.
class DesktopControls {
public:
    virtual ~DesktopControls() = default;

    // The accessibility permission is granted.
    virtual bool available() const = 0;
    // Asks the user for the permission.
    virtual void requestPermission() = 0;
    // A control of the window; throws the creation's error.
    virtual std::shared_ptr<DesktopControl> make(std::uint32_t windowID) = 0;
    // The process the control operates.
    virtual qint64 pid(const DesktopControl& control) const = 0;
    // Ends the control's recording mode (its telemetry clock and trail); nothing when none runs.
    virtual void endRecording(DesktopControl& control) = 0;
};

} // namespace kavo
