#include "Kavo/platform/linux/session/DBusLinkHandoff.h"

#include "Kavo/platform/AppInfo.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace kavo {

namespace {

const QString linkScheme = QStringLiteral("kavo-mac");
const QString interfaceName = QStringLiteral("dev.kavo.Kavo.Links");

} // namespace

DBusLinkHandoff::DBusLinkHandoff(QDBusConnection bus, QString name, QObject* parent)
    : LinkHandoff(parent), m_bus(std::move(bus)), m_name(name.isEmpty() ? QString::fromLatin1(AppInfo::id) : std::move(name))
{
}

DBusLinkHandoff::~DBusLinkHandoff()
{
    if (m_claimed) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(m_name);
    }
}

bool DBusLinkHandoff::claim()
{
    if (m_claimed)
        return true;
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    // The object first, so that no call can reach the name before it can be answered.
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        m_bus.unregisterObject(objectPath);
        return false;
    }
    m_claimed = true;
    return true;
}

bool DBusLinkHandoff::handOff(const QUrl& link)
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(m_name, objectPath, interfaceName, QStringLiteral("Open"));
    call << link.toString(QUrl::FullyEncoded);
    // The handing process has nothing else to do: it waits for the answer, then exits.
    const QDBusMessage answer = m_bus.call(call, QDBus::Block, 5'000);
    return answer.type() == QDBusMessage::ReplyMessage;
}

void DBusLinkHandoff::Open(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != linkScheme)
        return;
    Q_EMIT linkReceived(url);
}

} // namespace kavo
