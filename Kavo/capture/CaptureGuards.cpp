#include "Kavo/capture/CaptureGuards.h"

#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/StreamError.h"

#include <QFile>

#include <algorithm>
#include <limits>

#include <sys/statvfs.h>

namespace kavo {

namespace {

QString streamText(int code)
{
    switch (code) {
    case StreamError::noCaptureSource:
    case StreamError::noDisplayList:
    case StreamError::noWindowList:
    case StreamError::failedNoMatchingApplicationContext:
        return QStringLiteral(
            "The selected source is no longer available. Recording stopped; any saved capture remains in Movies/Kavo.");
    case StreamError::missingEntitlements:
    case StreamError::userDeclined:
        return QStringLiteral(
            "Screen Recording permission was denied or revoked. Allow Kavo to capture the X display (an X11 "
            "session with the Composite, RandR and XFixes extensions), then approve a new recording.");
    case StreamError::failedToStart:
        return QStringLiteral("Recording did not start. Check Screen Recording permission and that the source is visible.");
    case StreamError::systemStoppedStream:
    case StreamError::userStopped:
        return QStringLiteral(
            "The system stopped the capture. Recording stopped; the local capture was saved. Approve a new recording to continue.");
    default:
        return QStringLiteral("Capture failed (%1). Any saved video remains in Movies/Kavo.").arg(code);
    }
}

} // namespace

std::optional<qint64> CaptureGuards::freeBytes(const QString& path)
{
    struct statvfs status {};
    if (::statvfs(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    const auto blocks = static_cast<unsigned long long>(status.f_bavail);
    const auto size = static_cast<unsigned long long>(status.f_frsize);
    constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    if (size != 0 && blocks > largest / size)
        return std::numeric_limits<qint64>::max();
    return qint64(blocks * size);
}

std::optional<QString> CaptureGuards::startBlocked(std::optional<qint64> freeBytes)
{
    if (!freeBytes)
        return QStringLiteral("Could not check free disk space for Movies/Kavo.");
    if (*freeBytes < minimumStartBytes)
        return QStringLiteral("Not enough free disk space to record safely (need 500 MB in Movies/Kavo).");
    return std::nullopt;
}

std::optional<QString> CaptureGuards::recordingBlocked(std::optional<qint64> freeBytes)
{
    if (freeBytes && *freeBytes < minimumRecordingBytes)
        return QStringLiteral("Disk almost full. Recording stopped and the local capture was saved.");
    return std::nullopt;
}

SourcePresence CaptureGuards::presence(const QList<std::uint32_t>& windowIDs, const QList<std::uint32_t>& displayIDs,
                                       const QList<WindowState>& windows, const QList<std::uint32_t>& displays)
{
    for (std::uint32_t display : displayIDs) {
        if (!displays.contains(display))
            return SourcePresence::displayDisconnected;
    }
    for (std::uint32_t window : windowIDs) {
        const auto listed = std::find_if(windows.begin(), windows.end(),
                                         [window](const WindowState& state) { return state.first == window; });
        if (listed == windows.end())
            return SourcePresence::windowClosed;
        if (!listed->second)
            return SourcePresence::windowHidden;
    }
    return SourcePresence::present;
}

SourcePresence CaptureGuards::presence(const QList<std::uint32_t>& windowIDs, const QList<std::uint32_t>& displayIDs,
                                       const ShareableContent& content)
{
    QList<WindowState> windows;
    windows.reserve(content.windows.size());
    for (const ShareableWindow& window : content.windows)
        windows.append({window.windowID, window.onScreen});
    QList<std::uint32_t> displays;
    displays.reserve(content.displays.size());
    for (const ShareableDisplay& display : content.displays)
        displays.append(display.displayID);
    return presence(windowIDs, displayIDs, windows, displays);
}

std::optional<QString> CaptureGuards::message(SourcePresence presence)
{
    switch (presence) {
    case SourcePresence::present:
        return std::nullopt;
    case SourcePresence::windowClosed:
        return QStringLiteral("The recorded window closed. Recording stopped; the local capture was saved. Choose a "
                              "source and approve a new recording.");
    case SourcePresence::windowHidden:
        return QStringLiteral("The recorded window was minimized or hidden. Recording stopped; the local capture was "
                              "saved. Approve a new recording when it is visible.");
    case SourcePresence::displayDisconnected:
        return QStringLiteral("The recorded display was disconnected. Recording stopped; the local capture was saved.");
    }
    return std::nullopt;
}

QString CaptureGuards::describe(const std::exception& error)
{
    if (auto* stream = dynamic_cast<const StreamError*>(&error))
        return streamText(stream->code());
    if (auto* own = dynamic_cast<const Error*>(&error)) {
        if (own->domain() == StreamError::errorDomain)
            return streamText(own->code());
        return own->description();
    }
    return QString::fromUtf8(error.what());
}

QString CaptureGuards::describe(const std::exception_ptr& error)
{
    const std::exception* e = exceptionIn(error);
    return e ? describe(*e) : QStringLiteral("Unknown error");
}

QString CaptureGuards::describe(const std::optional<QString>& serverCode, int status)
{
    return KavoHTTPError::describe(serverCode, status);
}

} // namespace kavo
