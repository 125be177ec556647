#include "Kavo/model/Studio.h"

#include "Kavo/capture/KavoHTTPError.h"
#include "Kavo/model/DeviceKeychain.h"
#include "Kavo/platform/Clock.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/Spawn.h"

#include <cmath>

namespace kavo {

namespace {

constexpr std::chrono::seconds refreshLead{120};
constexpr std::chrono::seconds refreshSoonest{5};
// The service's expiry is not trusted to be sane: a year away, or no number at all, must
// not leave a timer that never comes back.
constexpr std::chrono::hours refreshLatest{24};

} // namespace

std::chrono::milliseconds Studio::refreshDelay(double accessExpiresAtMs, const QDateTime& now)
{
    using std::chrono::milliseconds;
    const double delayMs = accessExpiresAtMs - double(now.toMSecsSinceEpoch())
                           - double(milliseconds(refreshLead).count());
    if (!std::isfinite(delayMs))
        return refreshLatest;
    return milliseconds(qint64(std::clamp(delayMs, double(milliseconds(refreshSoonest).count()),
                                          double(milliseconds(refreshLatest).count()))));
}

void Studio::scheduleRefresh(QUuid generation)
{
    refreshTask.cancel();
    if (!identity)
        return;
    const auto delay = refreshDelay(identity->accessExpiresAt, m_services.clock.now());
    refreshTask = spawn(&Studio::refreshLoop, this, std::weak_ptr<const bool>(m_alive), generation, delay);
}

QCoro::Task<void> Studio::refreshLoop(std::weak_ptr<const bool> alive, QUuid generation,
                                      std::chrono::milliseconds delay, Cancellation cancellation)
{
    co_await m_services.clock.sleep(delay, cancellation);
    if (alive.expired() || cancellation.isCancelled() || !stillCurrent(generation) || !identity)
        co_return;
    // The request runs in a task of its own that no cancellation cuts short: the teardown
    // awaits it instead of losing a credential the service may already have rotated.
    m_refreshRequest = spawn(&Studio::refreshCredential, this, generation);
    const TaskHandle<void> request = m_refreshRequest;
    std::exception_ptr failure;
    try {
        co_await request.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired() || !stillCurrent(generation))
        co_return;
    if (!failure) {
        scheduleRefresh(generation);
        co_return;
    }
    const auto* http = dynamic_cast<const KavoHTTPError*>(exceptionIn(failure));
    if (http && http->status() == 401) {
        co_await disconnect(describe(failure));
        co_return;
    }
    scheduleRefresh(generation);
}

QCoro::Task<void> Studio::refreshCredential(QUuid generation)
{
    const QJsonObject reply = co_await post(QStringLiteral("device/refresh"),
                                            refreshBody(identity->refreshToken));
    if (stillCurrent(generation)) {
        co_await remember(reply);
        co_return;
    }
    // The connection ended meanwhile: keep the rotated credential, but hand no bearer to
    // a model that has just let go of its connection.
    const std::optional<QString> held = token;
    co_await remember(reply);
    token = held;
}

QCoro::Task<void> Studio::forgetDevice()
{
    co_await disconnect(QStringLiteral("Disconnected. Local videos remain on this computer."));
    setBusy(true);
    const QUrl parsed(m_server);
    endpoint = parsed.isValid() && !parsed.isRelative() ? std::optional<QUrl>(parsed) : std::nullopt;
    bool revoked = true;
    const bool hadIdentity = identity.has_value();
    if (identity) {
        token = identity->accessToken;
        std::exception_ptr failure;
        try {
            if (identity->accessExpiresAt <= double(m_services.clock.now().toMSecsSinceEpoch())) {
                const QJsonObject reply = co_await post(QStringLiteral("device/refresh"),
                                                        refreshBody(identity->refreshToken));
                co_await remember(reply);
            }
            co_await post(QStringLiteral("device/revoke"), {});
        } catch (...) {
            failure = std::current_exception();
        }
        revoked = !failure;
    }
    std::exception_ptr removeFailure;
    try {
        co_await DeviceKeychain::remove(m_services.credentials, m_server);
    } catch (...) {
        removeFailure = std::current_exception();
    }
    token.reset();
    if (removeFailure) {
        setStatus(describe(removeFailure));
    } else {
        identity.reset();
        setPaired(false);
        setStatus(!hadIdentity || revoked
                      ? QStringLiteral("Computer disconnected. Ask your agent for a new pairing code.")
                      : QStringLiteral("Credential removed from this computer. Remote revocation failed; ask your agent to "
                                       "use desktop_device_disconnect."));
    }
    setBusy(false);
}

} // namespace kavo
