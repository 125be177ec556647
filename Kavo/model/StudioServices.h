#pragma once

#include <functional>
#include <memory>

namespace kavo {

class Clock;
class ContentPicker;
class CredentialStore;
class DesktopControls;
class FloatingBar;
class ScreenCapture;
class Studio;
class WindowServer;
class Workspace;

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
    // Opens, reveals and moves to the Trash the library's videos. Without one, every such
    // request is refused as the desktop would refuse it.
    Workspace* workspace = nullptr;
    // The system's picker of a window or display; needed once the user chooses a source.
    ContentPicker* contentPicker = nullptr;
};

} // namespace kavo
