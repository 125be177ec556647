#pragma once

#include "Kavo/platform/LinkHandoff.h"

#include <QDBusConnection>

namespace kavo {

// The first process of the session owns a well-known name on the session bus and an object
// with one method, Open(link); a later process calls it and exits. Only kavo-mac: links are
// taken: the bus is open to every program of the user, so the model still treats a link as
// outside input.
class DBusLinkHandoff final : public LinkHandoff {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "dev.kavo.Kavo.Links")
public:
    static inline const QString objectPath = QStringLiteral("/dev/kavo/Kavo/Links");

    explicit DBusLinkHandoff(QDBusConnection bus = QDBusConnection::sessionBus(), QString name = {},
                             QObject* parent = nullptr);
    ~DBusLinkHandoff() override;

    bool claim() override;
    bool handOff(const QUrl& link) override;

public Q_SLOTS:
    Q_SCRIPTABLE void Open(const QString& link);

private:
    QDBusConnection m_bus;
    QString m_name;
    bool m_claimed = false;
};

} // namespace kavo
