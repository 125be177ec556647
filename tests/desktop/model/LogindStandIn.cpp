#include "LogindStandIn.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include <poll.h>
#include <unistd.h>

namespace kavo::test {

LogindStandIn::LogindStandIn()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind-stand-in")))
{
}

LogindStandIn::~LogindStandIn()
{
    for (int end : m_readEnds)
        ::close(end);
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    m_bus.unregisterObject(sessionPath);
    m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-stand-in"));
}

bool LogindStandIn::start()
{
    return m_bus.isConnected()
           && m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots)
           && m_bus.registerObject(sessionPath, &m_sessionObject, QDBusConnection::ExportAllProperties)
           && m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
}

QDBusObjectPath LogindStandIn::GetSession(const QString&)
{
    ++sessionLookups;
    return QDBusObjectPath(sessionPath);
}

QDBusObjectPath LogindStandIn::GetSessionByPID(uint)
{
    ++sessionLookups;
    return QDBusObjectPath(sessionPath);
}

QDBusUnixFileDescriptor LogindStandIn::Inhibit(const QString& what, const QString& who, const QString& why,
                                               const QString& mode)
{
    inhibits.append({what, who, why, mode});
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    m_readEnds.append(ends[0]);
    QDBusUnixFileDescriptor handed(ends[1]); // a copy travels; ours closes here
    ::close(ends[1]);
    return handed;
}

bool LogindStandIn::inhibitorHeld() const
{
    for (int end : m_readEnds) {
        pollfd watch{end, POLLIN, 0};
        if (::poll(&watch, 1, 0) == 0)
            return true; // no hang-up: a write end is still open
    }
    return false;
}

void LogindStandIn::prepareForSleep(bool start)
{
    send(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
         QStringLiteral("PrepareForSleep"), {start});
}

void LogindStandIn::lock()
{
    send(sessionPath, QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("Lock"), {});
}

void LogindStandIn::setActive(bool active)
{
    send(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), active}}, QStringList()});
}

void LogindStandIn::invalidateActive(bool active)
{
    m_sessionObject.active = active;
    send(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap(), QStringList{QStringLiteral("Active")}});
}

void LogindStandIn::screenSaverActive(bool active)
{
    send(QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
         QStringLiteral("ActiveChanged"), {active});
}

void LogindStandIn::send(const QString& path, const QString& interface, const QString& name,
                         const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

} // namespace kavo::test
