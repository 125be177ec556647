#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kavo {

// The diagnostic switches of a launch, read from the raw arguments (the toolkit's own, such as
// "-platform xcb", still among them) as whole arguments, exact and case-sensitive.
struct LaunchSwitches {
    // Lists the sources into a file and exits; while it is present the two below are not read.
    bool listSources = false;
    // Prints whether capturing is allowed and exits 0 or 2.
    bool checkPermission = false;
    // The argument after the first "--snapshot"; nothing when "--snapshot" is the last one.
    std::optional<QString> snapshot;

    // arguments[0] is the program.
    static LaunchSwitches read(const QStringList& arguments);
};

} // namespace kavo
