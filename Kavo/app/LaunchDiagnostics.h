#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kavo {

class ScreenCapture;
struct ShareableContent;

// The answers of the two diagnostic launches, --list-sources and --check-permission, which
// tools read: fixed texts at fixed places.
class LaunchDiagnostics {
public:
    static inline const QString listingPath = QStringLiteral("/tmp/kavo-list-sources.txt");

    // "ok <windows> <displays>", no line end.
    static QString listingText(const ShareableContent& content);
    // "error <domain> <code> <description>", no line end.
    static QString listingText(const std::exception_ptr& error);
    // Replaces the file at the path with the text: written to a new file beside it, then
    // renamed over it, so a link planted at the path is replaced, never followed. False when
    // it could not be written.
    static bool writeListing(const QString& text, const QString& path = listingPath);

    // "screen-recording-granted=<true|false> bundle=<folder>\n".
    static QByteArray permissionLine(bool granted, const QString& bundle);
    // The exit status of --check-permission.
    static int permissionStatus(bool granted) { return granted ? 0 : 2; }
};

} // namespace kavo
