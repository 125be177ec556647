#pragma once

namespace kavo {

// Window levels of the window-server list. The numbers are the window-server levels the
// capture rules compare against; every window maps to one of them.
struct WindowLevel {
    static constexpr int desktop = -2147483623; // desktop windows, below everything
    static constexpr int normal = 0;            // normal, dialog and utility windows
    static constexpr int mainMenu = 24;         // a global menu bar
    static constexpr int status = 25;           // docks and panels
    static constexpr int popUpMenu = 101;       // override-redirect windows, menus, tooltips, ...
};

} // namespace kavo
