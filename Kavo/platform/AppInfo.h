#pragma once

#include <QString>

namespace kavo {

// Who the application is: its id (the stand-in for a bundle identifier, written as a
// constant) and its short version string.
class AppInfo {
public:
    static constexpr const char* id = "dev.kavo.Kavo";
    static constexpr const char* name = "Kavo";

    // The version the build was given, "dev" when it was given none.
    static QString shortVersion();
};

} // namespace kavo
