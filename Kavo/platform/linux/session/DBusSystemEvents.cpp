#include "Kavo/platform/linux/session/DBusSystemEvents.h"

#include "Kavo/platform/AppInfo.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

namespace kavo {

namespace {

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

DBusSystemEvents::DBusSystemEvents(QDBusConnection system, QDBusConnection session, QObject* parent)
    : SystemEvents(parent), m_system(std::move(system)), m_session(std::move(session))
{
    m_system.connect(login1, managerPath, managerInterface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(prepareForSleep(bool)));
    // Desktops name their screensaver apart; each sends ActiveChanged(bool).
    for (const QString& screenSaver : {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver"),
                                       QStringLiteral("org.mate.ScreenSaver"), QStringLiteral("org.cinnamon.ScreenSaver")})
        m_session.connect(QString(), QString(), screenSaver, QStringLiteral("ActiveChanged"), this,
                          SLOT(screenSaverChanged(bool)));
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            if (m_front.focusMoved(window))
                Q_EMIT applicationActivated();
        });
    findSession();
}

DBusSystemEvents::~DBusSystemEvents()
{
    releaseInhibitor();
}

void DBusSystemEvents::findSession()
{
    // The session of this process: by the id the session manager set, else by our pid.
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    QDBusMessage call = id.isEmpty()
                            ? QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("GetSessionByPID"))
                            : QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("GetSession"));
    if (id.isEmpty())
        call << quint32(::getpid());
    else
        call << QString::fromUtf8(id);
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        finished->deleteLater();
        // Without logind (a bare X session) there is no session to watch; sleep and the
        // screensaver still count.
        if (reply.isValid())
            watchSession(reply.value());
    });
}

void DBusSystemEvents::watchSession(const QDBusObjectPath& path)
{
    m_sessionPath = path.path();
    m_system.connect(login1, m_sessionPath, sessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    m_system.connect(login1, m_sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void DBusSystemEvents::prepareForSleep(bool start)
{
    if (start) {
        Q_EMIT willSleep();
        return;
    }
    // logind lets go of delay inhibitors at sleep; the next one is taken when wanted.
    if (m_wanted && m_inhibitor < 0)
        takeInhibitor();
    Q_EMIT didWake();
}

void DBusSystemEvents::sessionLocked()
{
    Q_EMIT screenLocked();
}

void DBusSystemEvents::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                const QStringList& invalidated)
{
    if (interface != sessionInterface)
        return;
    if (changed.contains(QStringLiteral("Active"))) {
        if (!changed.value(QStringLiteral("Active")).toBool())
            Q_EMIT sessionResigned();
        return;
    }
    if (!invalidated.contains(QStringLiteral("Active")))
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(login1, m_sessionPath, propertiesInterface, QStringLiteral("Get"));
    get << sessionInterface << QStringLiteral("Active");
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(get), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        finished->deleteLater();
        if (reply.isValid() && !reply.value().variant().toBool())
            Q_EMIT sessionResigned();
    });
}

void DBusSystemEvents::screenSaverChanged(bool active)
{
    if (active)
        Q_EMIT screensDidSleep();
}

void DBusSystemEvents::setSleepDelayed(bool delayed)
{
    m_wanted = delayed;
    if (delayed && m_inhibitor < 0 && !m_asking)
        takeInhibitor();
    else if (!delayed)
        releaseInhibitor();
}

void DBusSystemEvents::takeInhibitor()
{
    QDBusMessage call = QDBusMessage::createMethodCall(login1, managerPath, managerInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QString::fromLatin1(AppInfo::name)
         << QStringLiteral("Saving the running recording") << QStringLiteral("delay");
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        finished->deleteLater();
        m_asking = false;
        if (!reply.isValid() || !reply.value().isValid())
            return;
        // The reply's descriptor closes with it: keep a copy of our own.
        const int descriptor = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        if (descriptor < 0)
            return;
        if (!m_wanted || m_inhibitor >= 0) {
            ::close(descriptor);
            return;
        }
        m_inhibitor = descriptor;
    });
}

void DBusSystemEvents::releaseInhibitor()
{
    if (m_inhibitor >= 0)
        ::close(m_inhibitor);
    m_inhibitor = -1;
}

} // namespace kavo
