#pragma once

#include "Kavo/platform/InstanceGate.h"

#include <QDBusConnection>
#include <QVariantList>
#include <QVariantMap>

namespace kavo {

// The one instance of the session: the first process owns the name dev.kavo.Kavo on the
// session bus and answers org.freedesktop.Application at /dev/kavo/Kavo; a later one calls
// Open with its kavo-mac: links, Activate for the main window and ActivateAction
// "open-settings" for Settings, with its startup id (and the arguments the first does not
// take) in the platform data, and exits. Without a session bus a lock file in the runtime
// folder keeps one model; nothing can be handed over then.
class DBusApplicationGate final : public InstanceGate {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    static inline const QString objectPath = QStringLiteral("/dev/kavo/Kavo");

    // name and lockFolder: the defaults unless a test gives its own.
    explicit DBusApplicationGate(QDBusConnection bus = QDBusConnection::sessionBus(), QString name = {},
                                 QString lockFolder = {}, QObject* parent = nullptr);
    ~DBusApplicationGate() override;

    Claim claim() override;
    bool handOver(const LaunchRequest& request) override;

    // The platform data's keys.
    static inline const QString startupIdKey = QStringLiteral("desktop-startup-id");
    static inline const QString ignoredKey = QStringLiteral("kavo-ignored-arguments");

public Q_SLOTS:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

private:
    Claim claimLock();
    static LaunchRequest fromPlatformData(const QVariantMap& platformData);

    QDBusConnection m_bus;
    QString m_name;
    QString m_lockFolder;
    bool m_claimed = false;
    int m_lock = -1;
};

} // namespace kavo
