#pragma once

#include "Kavo/app/UpdateEngine.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kavo {

class Clock;
class Studio;

// Keeps updates away from running work: no check while a recording or an upload runs, and a
// relaunch into a ready update waits until neither does. "betaUpdates" in the settings, set
// from outside, allows the beta channel.
class UpdaterBridge final : public UpdateEngine::Delegate {
public:
    static inline const QString postponedMessage = QStringLiteral("Recording or uploading; update check postponed.");

    // Starts the engine with this bridge as its delegate.
    UpdaterBridge(Studio& studio, UpdateEngine& engine, Clock& clock);
    ~UpdaterBridge() override;

    void mayPerformUpdateCheck() override;
    bool shouldPostponeRelaunch(std::function<void()> install) override;
    QSet<QString> allowedChannels() const override;

private:
    bool busy() const;
    static QCoro::Task<void> waitThenInstall(std::weak_ptr<const bool> alive, UpdaterBridge* bridge,
                                             std::function<void()> install);

    Studio& m_studio;
    Clock& m_clock;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace kavo
