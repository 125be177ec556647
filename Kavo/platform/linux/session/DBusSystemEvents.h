#pragma once

#include "Kavo/platform/SystemEvents.h"
#include "Kavo/platform/linux/session/FrontWindowRule.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace kavo {

// System events from the desktop session over D-Bus: logind's PrepareForSleep on the system
// bus (true: going to sleep, false: back), this session's Lock signal and its Active property
// turning false (another user took the seat), the screensaver's ActiveChanged(true) on the
// session bus, and the application coming to the front (FrontWindowRule over the GUI's focus
// window). The sleep delay is a logind "delay" inhibitor: its file descriptor is held while
// the delay is, and closing it lets the sleep go on.
//
// Only the going-to-sleep and locking edges count: waking, unlocking and the screensaver
// ending are no reason to end anything.
class DBusSystemEvents final : public SystemEvents {
    Q_OBJECT
public:
    // logind is looked for on `system`, the screensaver on `session` (tests give the test
    // desktop's session bus for both, with a stand-in of logind on it).
    explicit DBusSystemEvents(QDBusConnection system = QDBusConnection::systemBus(),
                              QDBusConnection session = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DBusSystemEvents() override;

    // Which of the application's windows bring it to the front when they take the focus.
    void setFrontWindows(FrontWindowRule::Counts counts) { m_front = FrontWindowRule(std::move(counts)); }

    void setSleepDelayed(bool delayed) override;
    bool sleepDelayed() const override { return m_wanted; }

private Q_SLOTS:
    void prepareForSleep(bool start);
    void sessionLocked();
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screenSaverChanged(bool active);

private:
    void findSession();
    void watchSession(const QDBusObjectPath& path);
    void takeInhibitor();
    void releaseInhibitor();

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
    FrontWindowRule m_front;
    bool m_wanted = false;
    bool m_asking = false;
    int m_inhibitor = -1;
};

} // namespace kavo
