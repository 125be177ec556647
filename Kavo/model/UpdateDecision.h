#pragma once

#include <QString>

namespace kavo {

// The outcome of an update check, held by the model and shown by the update banner.
struct UpdateDecision {
    enum class Kind {
        none,      // nothing to do
        available, // a newer version exists: version
        required,  // the service refuses this version: version names the one to install
        deferred,  // a check happened while recording; nothing is decided
    };

    Kind kind = Kind::none;
    QString version;

    static UpdateDecision available(QString version) { return {Kind::available, std::move(version)}; }
    static UpdateDecision required(QString version) { return {Kind::required, std::move(version)}; }
    static UpdateDecision deferred() { return {Kind::deferred, {}}; }

    bool operator==(const UpdateDecision&) const = default;
};

} // namespace kavo
