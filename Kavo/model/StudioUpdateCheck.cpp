#include "Kavo/model/Studio.h"

#include "Kavo/model/UpdatePolicy.h"
#include "Kavo/platform/Clock.h"
#include "Kavo/platform/UserDefaults.h"

#include <QDesktopServices>
#include <QJsonDocument>

namespace kavo {

namespace {

const QString lastUpdateCheckKey = QStringLiteral("lastUpdateCheck");

} // namespace

QUrl Studio::manifestURL()
{
    static const QUrl url(QStringLiteral("https://%1/downloads/mac.json").arg(QUrl(defaultServer).host()));
    return url;
}

QUrl Studio::downloadPage()
{
    static const QUrl url(QStringLiteral("https://") + QStringLiteral(KAVO_DOWNLOAD_PAGE));
    return url;
}

void Studio::openDownloadPage()
{
    QDesktopServices::openUrl(downloadPage());
}

QCoro::Task<void> Studio::checkForUpdate(bool force)
{
    const std::optional<QDateTime> lastCheck = UserDefaults::dateValue(*UserDefaults::store(), lastUpdateCheckKey);
    if (!force && !UpdatePolicy::shouldCheck(lastCheck, m_services.clock.now(), m_recording))
        co_return;
    if (m_recording)
        co_return;
    // Started without waiting by the teardown and at start-up: it must not outlive the model.
    const std::weak_ptr<const bool> alive = m_alive;

    std::optional<QString> latest;
    try {
        const KavoNetwork::Answer manifest = co_await KavoNetwork::get(updateManifest);
        if (manifest.status == 200)
            latest = UpdatePolicy::latestVersion(manifest.body);
    } catch (...) {
    }

    if (alive.expired())
        co_return;
    std::optional<QString> minimum;
    if (endpoint) {
        try {
            const KavoNetwork::Answer version = co_await KavoNetwork::get(KavoNetwork::url(*endpoint, QStringLiteral("version")));
            // Whatever the status: a refusal may still carry the versions.
            const QJsonDocument document = QJsonDocument::fromJson(version.body);
            if (document.isObject()) {
                const QJsonObject object = document.object();
                if (const QJsonValue value = object.value(QLatin1String("minimumAppVersion")); value.isString())
                    minimum = value.toString();
                if (const QJsonValue value = object.value(QLatin1String("latestAppVersion")); !latest && value.isString())
                    latest = value.toString();
            }
        } catch (...) {
        }
    }

    if (alive.expired())
        co_return;
    UserDefaults::store()->setValue(lastUpdateCheckKey, m_services.clock.now());
    setUpdate(UpdatePolicy::decision(appVersion(), latest, minimum, m_recording));
}

} // namespace kavo
