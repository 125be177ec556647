#include "Kavo/platform/linux/session/DBusApplicationGate.h"

#include "Kavo/platform/AppInfo.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kavo {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");
const QString linkScheme = QStringLiteral("kavo-mac");

} // namespace

DBusApplicationGate::DBusApplicationGate(QDBusConnection bus, QString name, QString lockFolder, QObject* parent)
    : InstanceGate(parent), m_bus(std::move(bus)),
      m_name(name.isEmpty() ? QString::fromLatin1(AppInfo::id) : std::move(name)), m_lockFolder(std::move(lockFolder))
{
}

DBusApplicationGate::~DBusApplicationGate()
{
    if (m_claimed) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(m_name);
    }
    if (m_lock >= 0)
        ::close(m_lock);
}

InstanceGate::Claim DBusApplicationGate::claim()
{
    if (m_claimed || m_lock >= 0)
        return Claim::first;
    if (!m_bus.isConnected() || !m_bus.interface())
        return claimLock();
    // The object first, so that no call can reach the name before it can be answered.
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return Claim::failed;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_claimed = true;
        return Claim::first;
    }
    m_bus.unregisterObject(objectPath);
    return reply.isValid() ? Claim::taken : Claim::failed;
}

InstanceGate::Claim DBusApplicationGate::claimLock()
{
    QString folder = m_lockFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return Claim::failed;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(m_name + QStringLiteral(".lock")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Claim::failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_lock = fd;
        return Claim::first;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Claim::taken : Claim::failed;
}

bool DBusApplicationGate::handOver(const LaunchRequest& request)
{
    if (!m_bus.isConnected())
        return false;
    QVariantMap platformData;
    if (!request.startupId.isEmpty())
        platformData.insert(startupIdKey, request.startupId);
    // Every call waits for its answer: the handing process exits right after.
    const auto call = [this](const QString& method, const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(m_name, objectPath, interfaceName, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 5'000).type() == QDBusMessage::ReplyMessage;
    };
    QVariantMap first = platformData;
    if (!request.ignored.isEmpty())
        first.insert(ignoredKey, request.ignored);
    bool delivered = true;
    bool carriedFirst = false;
    const auto data = [&]() -> QVariantMap {
        if (carriedFirst)
            return platformData;
        carriedFirst = true;
        return first;
    };
    if (!request.links.isEmpty()) {
        QStringList uris;
        for (const QUrl& link : request.links)
            uris.append(link.toString(QUrl::FullyEncoded));
        delivered = call(QStringLiteral("Open"), {uris, data()}) && delivered;
    }
    for (const LaunchRequest::Window window : request.windows) {
        if (window == LaunchRequest::Window::main)
            delivered = call(QStringLiteral("Activate"), {data()}) && delivered;
        else
            delivered = call(QStringLiteral("ActivateAction"),
                             {QStringLiteral("open-settings"), QVariant::fromValue(QVariantList()), data()}) &&
                        delivered;
    }
    if (!carriedFirst)
        delivered = call(QStringLiteral("Activate"), {data()}) && delivered;
    return delivered;
}

LaunchRequest DBusApplicationGate::fromPlatformData(const QVariantMap& platformData)
{
    LaunchRequest request;
    request.startupId = platformData.value(startupIdKey).toString();
    request.ignored = platformData.value(ignoredKey).toStringList();
    return request;
}

void DBusApplicationGate::Activate(const QVariantMap& platformData)
{
    LaunchRequest request = fromPlatformData(platformData);
    request.windows.append(LaunchRequest::Window::main);
    Q_EMIT requested(request);
}

void DBusApplicationGate::Open(const QStringList& uris, const QVariantMap& platformData)
{
    LaunchRequest request = fromPlatformData(platformData);
    // The bus is open to every program of the user: only kavo-mac: links are taken, and the
    // model still treats each as outside input.
    for (const QString& uri : uris) {
        const QUrl url(uri, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == linkScheme)
            request.links.append(url);
    }
    Q_EMIT requested(request);
}

void DBusApplicationGate::ActivateAction(const QString& name, const QVariantList&, const QVariantMap& platformData)
{
    LaunchRequest request = fromPlatformData(platformData);
    if (name == QStringLiteral("open-settings"))
        request.windows.append(LaunchRequest::Window::settings);
    else if (name == QStringLiteral("open-library"))
        request.windows.append(LaunchRequest::Window::main);
    Q_EMIT requested(request);
}

} // namespace kavo
