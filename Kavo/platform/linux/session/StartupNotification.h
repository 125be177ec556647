#pragma once

#include <QString>

#include <cstdint>
#include <optional>

class QWindow;

namespace kavo {

// Finishes on this process's X display a launch that a second start handed over: the launcher
// shows its busy feedback until the launched program says the launch is done ("remove" in the
// desktop's startup notification), and a window manager lets a window take the focus from the
// application the user works in only for a request as recent as the user's last input. The
// launcher stamps the startup id with the time of the click that launched ("..._TIME<stamp>"),
// so the window shown for the launch is activated as of that click.
class StartupNotification {
public:
    // Whether the id can go into a startup message as it is: printable ASCII without blanks,
    // quotes or backslashes, which the message's syntax would read as its own.
    static bool wellFormed(const QString& startupId);
    // The X server time of the launch the id is stamped with; absent when it has none.
    static std::optional<std::uint32_t> launchTime(const QString& startupId);

    // Ends the launch's feedback and, when the id is stamped, asks the window manager to
    // activate shown (if any) as of the launch. Nothing without an X display or a well-formed id.
    static void complete(const QString& startupId, const QWindow* shown);
};

} // namespace kavo
