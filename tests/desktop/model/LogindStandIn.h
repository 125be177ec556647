#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QStringList>

namespace kavo::test {

// The session object: its Active property, read back when a change only invalidates it.
class SessionStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ isActive)
public:
    bool isActive() const
    {
        ++reads;
        return active;
    }
    bool active = true;
    mutable int reads = 0;
};

// logind and a screensaver as far as the system events use them, on a bus connection of
// its own (the test desktop's session bus has no logind): the manager's GetSession,
// GetSessionByPID and Inhibit, and the signals the tests send. An inhibitor is a pipe whose
// read end stays here: it reports released once every copy of the write end is closed.
class LogindStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    static inline const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/test");

    LogindStandIn();
    ~LogindStandIn() override;

    // Owns org.freedesktop.login1 on the session bus; false when that fails.
    bool start();

    void prepareForSleep(bool start);
    void lock();
    void setActive(bool active);
    // The way some logind versions tell it: Active invalidated, its value to be asked for.
    void invalidateActive(bool active);
    void screenSaverActive(bool active);

    int sessionLookups = 0;
    int activeReads() const { return m_sessionObject.reads; }
    QList<QStringList> inhibits;
    // An inhibitor was handed out and its holder has not closed it.
    bool inhibitorHeld() const;

public Q_SLOTS:
    QDBusObjectPath GetSession(const QString& id);
    QDBusObjectPath GetSessionByPID(uint pid);
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode);

private:
    void send(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

    QDBusConnection m_bus;
    SessionStandIn m_sessionObject;
    QList<int> m_readEnds;
};

} // namespace kavo::test
