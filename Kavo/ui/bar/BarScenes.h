#pragma once

#include <functional>

namespace kavo {

// The application's windows the bar opens, given by the application shell. An empty one
// does nothing.
struct BarScenes {
    // The main window ("main"), brought to the front with the application.
    std::function<void()> openMain;
    // The Settings window.
    std::function<void()> openSettings;
};

} // namespace kavo
