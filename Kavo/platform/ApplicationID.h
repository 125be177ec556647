#pragma once

#include <QString>

namespace kavo {

// The stand-in for a bundle identifier: the desktop-file id when one is known, else the
// WM_CLASS class, else the executable's name.
class ApplicationID {
public:
    // The first of the three that is not empty after sanitising; empty when all are.
    static QString resolve(const QString& desktopFileID, const QString& wmClass, const QString& executable);

    // Safe in a URL path segment and a log line: letters, digits, '.', '-' and '_' stay, any
    // other character becomes '_'; at most 255 characters; no leading dot (no "." or "..").
    static QString sanitised(const QString& id);
};

} // namespace kavo
