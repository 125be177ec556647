#include "Kavo/app/UpdaterBridge.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/UserDefaults.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/Spawn.h"

#include <QSettings>

namespace kavo {

using namespace std::chrono_literals;

UpdaterBridge::UpdaterBridge(Studio& studio, UpdateEngine& engine, Clock& clock) : m_studio(studio), m_clock(clock)
{
    engine.start(*this);
}

UpdaterBridge::~UpdaterBridge() = default;

bool UpdaterBridge::busy() const
{
    return m_studio.recording() || m_studio.uploading();
}

void UpdaterBridge::mayPerformUpdateCheck()
{
    if (busy())
        throw KavoError(postponedMessage);
}

bool UpdaterBridge::shouldPostponeRelaunch(std::function<void()> install)
{
    if (!busy())
        return false;
    spawn(&UpdaterBridge::waitThenInstall, std::weak_ptr<const bool>(m_alive), this, std::move(install));
    return true;
}

QSet<QString> UpdaterBridge::allowedChannels() const
{
    const auto settings = UserDefaults::store();
    if (UserDefaults::boolValue(*settings, QStringLiteral("betaUpdates")).value_or(false))
        return {QStringLiteral("beta")};
    return {};
}

QCoro::Task<void> UpdaterBridge::waitThenInstall(std::weak_ptr<const bool> alive, UpdaterBridge* bridge,
                                                 std::function<void()> install)
{
    while (!alive.expired() && bridge->busy()) {
        // A cut-short sleep only means the flags are read again sooner.
        const bool slept = co_await bridge->m_clock.sleep(2s);
        (void)slept;
    }
    if (!alive.expired())
        install();
}

} // namespace kavo
