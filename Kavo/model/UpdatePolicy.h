#pragma once

#include "Kavo/model/UpdateDecision.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace kavo {

// Whether a newer version exists, whether the service refuses this one, and how often to ask.
class UpdatePolicy {
public:
    static constexpr std::chrono::seconds checkInterval{86'400};

    // While recording nothing is decided. Below the service's minimum the update is required
    // and names the larger of the latest and the minimum version (never one the service would
    // refuse too); otherwise a newer latest version is available.
    static UpdateDecision decision(const QString& current, const std::optional<QString>& latest,
                                   const std::optional<QString>& minimum, bool recording);

    // Never while recording; else when there was no check yet or the last one is at least
    // checkInterval old (a last check in the future waits).
    static bool shouldCheck(const std::optional<QDateTime>& lastCheck, const QDateTime& now, bool recording);

    // "latest"."version" of the version manifest, when it is two to four dotted groups of digits.
    static std::optional<QString> latestVersion(const QByteArray& manifest);
};

} // namespace kavo
