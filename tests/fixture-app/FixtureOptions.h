#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavo::fixture {

// What the command line asks of the fixture.
struct FixtureOptions {
    // Qt takes "--title" and "--geometry" for itself (and removes them), hence the longer names.
    QString title = QStringLiteral("Kavo Fixture"); // --window-title
    std::optional<QRect> geometry;  // --window-geometry WxH+X+Y: a fixed client area
    QString fullName;               // --full-name; the passwd real name when not given
    int elements = 0;               // --elements N: a window of about N elements instead
    QString openMenu;               // --open-menu PATH ("File" or "File/Open Recent")
    int openMenuDelayMs = 500;      // --open-menu-delay MS after the window shows

    // Parses the arguments (without the program name); nullopt with `error` set on a bad one.
    static std::optional<FixtureOptions> parse(const QStringList& arguments, QString* error);

    // The real-name field of the user's passwd entry up to its first comma, else empty.
    static QString passwdFullName();
};

} // namespace kavo::fixture
