#pragma once

#include "Kavo/capture/SourcePresence.h"
#include "Kavo/platform/ShareableContent.h"

#include <QList>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace kavo {

// The rules and user texts that guard a recording: the wording of capture and service
// failures, and the disk-space and source-presence rules.
class CaptureGuards {
public:
    CaptureGuards() = delete;

    // The refusal speaks of "500 MB"; the thresholds are MiB.
    static constexpr qint64 minimumStartBytes = 500 * 1'048'576;
    static constexpr qint64 minimumRecordingBytes = 150 * 1'048'576;
    // The pause between two checks of a running recording.
    static constexpr std::chrono::seconds watchInterval{3};

    // The space an unprivileged user may still write on the file system that holds the path
    // (statvfs: available blocks times fragment size). Nothing when it cannot be read.
    static std::optional<qint64> freeBytes(const QString& path);

    // Why a recording may not start with this much free space; nothing when it may. Unknown
    // free space blocks a start.
    static std::optional<QString> startBlocked(std::optional<qint64> freeBytes);
    // Why a running recording must stop; unknown free space never stops one.
    static std::optional<QString> recordingBlocked(std::optional<qint64> freeBytes);

    // A window as the capture services list it: its number and whether it is on screen (a
    // window that is minimized, hidden or on another virtual desktop is not).
    using WindowState = std::pair<std::uint32_t, bool>;

    // Judges the recorded windows and displays against the current lists. Displays first, then
    // windows, each in order; the first failing id decides. No ids at all is always present.
    static SourcePresence presence(const QList<std::uint32_t>& windowIDs, const QList<std::uint32_t>& displayIDs,
                                   const QList<WindowState>& windows, const QList<std::uint32_t>& displays);
    // The same against a listing of the capture service that includes off-screen windows: a
    // listed window counts as present only while it is on screen.
    static SourcePresence presence(const QList<std::uint32_t>& windowIDs, const QList<std::uint32_t>& displayIDs,
                                   const ShareableContent& content);
    // The user text that ends a recording for this presence; nothing while present.
    static std::optional<QString> message(SourcePresence presence);

    // The user text for a failure of a recording: a capture-stream error by its code, any
    // other error by its own description.
    static QString describe(const std::exception& error);
    static QString describe(const std::exception_ptr& error);

    // The user text for a failure of the service.
    static QString describe(const std::optional<QString>& serverCode, int status);
};

} // namespace kavo
