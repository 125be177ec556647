#pragma once

#include <functional>
#include <memory>

namespace kavo {

class Clock;
class CredentialStore;
class DesktopControls;
class FloatingBar;
class ScreenCapture;
class Studio;
class WindowServer;

// The system services the model is handed; each must outlive it. The application gives the
// Linux ones, tests the fakes.
struct StudioServices {
    ScreenCapture& screenCapture;
    WindowServer& windowServer;
    Clock& clock;
    CredentialStore& credentials;
    DesktopControls& desktopControls;
    // Makes the floating bar for the model, on its first use.
    std::function<std::unique_ptr<FloatingBar>(Studio&)> makeBar;
};

} // namespace kavo
