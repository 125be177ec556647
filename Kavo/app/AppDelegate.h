#pragma once

#include "Kavo/app/LaunchDiagnostics.h"
#include "Kavo/platform/LaunchRequest.h"
#include "Kavo/app/LaunchSwitches.h"
#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/model/StudioServices.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

namespace kavo {

class Clock;
class KavoApp;
class Studio;
class SystemEvents;
class UpdateEngine;
class UpdaterBridge;

// Makes the one model and runs the launch around it: the diagnostic switches, the update
// bridge, the floating bar in place of the main window, the windows and links a launch asks
// for, and the one quit sequence, which lets a running teardown finish and ends the process
// only after the model's own teardown has returned.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Setup {
        CaptureJournal journal;
        StudioServices services;
        // The raw arguments, the program first.
        QStringList arguments;
        SystemEvents* events = nullptr;
        UpdateEngine* updateEngine = nullptr;
        // The snapshot's wait and the update bridge's sleeps.
        Clock* clock = nullptr;
        // The program's folder, named by --check-permission.
        QString bundle;
        // Ends the process with the status; nothing of the launch runs after it.
        std::function<void(int)> exit;
        std::function<void(const QByteArray&)> writeOut;
        std::function<void(const QByteArray&)> writeError;
        QString listingPath = LaunchDiagnostics::listingPath;
        // Whether a tray can show the menu; without one a launch with the bar off opens "main".
        std::function<bool()> trayAvailable = [] { return true; };
    };

    static inline const QString snapshotDelayNote = QStringLiteral("3 s");

    // Makes the model and queues its start-up (then the links among the arguments).
    explicit AppDelegate(Setup setup, QObject* parent = nullptr);
    ~AppDelegate() override;

    Studio& studio() const { return *m_studio; }
    // Made on first use, then kept.
    UpdaterBridge& updater();
    // Where windows open; set before the launch finishes.
    void setApp(KavoApp* app) { m_app = app; }

    // Before the launch finishes: the light look, then --list-sources, --snapshot and
    // --check-permission (which ends the process before any start-up task ran).
    void willFinishLaunching();
    // After it: the update bridge, then (on the next turn) the main window closed when the
    // floating bar is on, and the windows the arguments ask for opened.
    void didFinishLaunching();

    // The one quit: "Quit Kavo", the termination signals and the session's end all come here.
    // Later calls join the first.
    void requestQuit();
    bool quitting() const { return m_quitting; }

    // A later launch's request, handed over by the instance gate.
    void handle(const LaunchRequest& request);

Q_SIGNALS:
    // The quit sequence has ended the model's teardown and is about to exit.
    void quitFinished();

private:
    static QCoro::Task<void> startUp(std::weak_ptr<const bool> alive, AppDelegate* delegate);
    static QCoro::Task<void> listSources(std::weak_ptr<const bool> alive, AppDelegate* delegate);
    static QCoro::Task<void> snapshot(std::weak_ptr<const bool> alive, AppDelegate* delegate, QString path);
    static QCoro::Task<void> quitSequence(std::weak_ptr<const bool> alive, AppDelegate* delegate);
    void openLaunchWindows();
    void writeOut(const QByteArray& text) const;
    void writeError(const QByteArray& text) const;

    Setup m_setup;
    LaunchSwitches m_switches;
    std::unique_ptr<Studio> m_studio;
    std::unique_ptr<UpdaterBridge> m_updater;
    QPointer<KavoApp> m_app;
    bool m_quitting = false;
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace kavo
