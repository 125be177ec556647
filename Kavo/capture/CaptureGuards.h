#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace kavo {

// The rules and user texts that guard a recording: the wording of capture and service
// failures, and the disk-space and source-presence rules.
class CaptureGuards {
public:
    CaptureGuards() = delete;

    // The user text for a failure of a recording: a capture-stream error by its code, any
    // other error by its own description.
    static QString describe(const std::exception& error);
    static QString describe(const std::exception_ptr& error);

    // The user text for a failure of the service.
    static QString describe(const std::optional<QString>& serverCode, int status);
};

} // namespace kavo
