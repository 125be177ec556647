#include "Kavo/app/AppDelegate.h"

#include "Kavo/app/InformOnlyUpdateEngine.h"
#include "Kavo/app/KavoApp.h"
#include "Kavo/app/UpdaterBridge.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/ShareableContent.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/Spawn.h"

#include <QApplication>

#include <cstdio>

namespace kavo {

using namespace std::chrono_literals;

AppDelegate::AppDelegate(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup)), m_switches(LaunchSwitches::read(m_setup.arguments)),
      m_studio(std::make_unique<Studio>(m_setup.journal, m_setup.services))
{
    if (!m_setup.clock)
        m_setup.clock = &m_setup.services.clock;
    spawn(&AppDelegate::startUp, std::weak_ptr<const bool>(m_alive), this);
}

AppDelegate::~AppDelegate()
{
    m_updater.reset();
}

QCoro::Task<void> AppDelegate::startUp(std::weak_ptr<const bool> alive, AppDelegate* delegate)
{
    if (alive.expired())
        co_return;
    co_await delegate->m_studio->start(delegate->m_setup.arguments, delegate->m_setup.events);
    if (alive.expired())
        co_return;
    // After the start-up tasks are queued, so the link meets the loaded credential.
    for (const QUrl& link : LaunchRequest::linksIn(delegate->m_setup.arguments))
        delegate->m_studio->applySetupLink(link);
}

UpdaterBridge& AppDelegate::updater()
{
    if (!m_updater) {
        static InformOnlyUpdateEngine fallback;
        UpdateEngine& engine = m_setup.updateEngine ? *m_setup.updateEngine : fallback;
        m_updater = std::make_unique<UpdaterBridge>(*m_studio, engine, *m_setup.clock);
    }
    return *m_updater;
}

void AppDelegate::writeOut(const QByteArray& text) const
{
    if (m_setup.writeOut) {
        m_setup.writeOut(text);
        return;
    }
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

void AppDelegate::writeError(const QByteArray& text) const
{
    if (m_setup.writeError)
        m_setup.writeError(text);
    else
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

void AppDelegate::willFinishLaunching()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        KavoApp::forceLightLook();
    if (m_switches.listSources) {
        spawn(&AppDelegate::listSources, std::weak_ptr<const bool>(m_alive), this);
        return;
    }
    if (m_switches.snapshot)
        spawn(&AppDelegate::snapshot, std::weak_ptr<const bool>(m_alive), this, *m_switches.snapshot);
    if (m_switches.checkPermission) {
        const bool granted = m_setup.services.screenCapture.preflightScreenCaptureAccess();
        writeOut(LaunchDiagnostics::permissionLine(granted, m_setup.bundle));
        m_setup.exit(LaunchDiagnostics::permissionStatus(granted));
    }
}

QCoro::Task<void> AppDelegate::listSources(std::weak_ptr<const bool> alive, AppDelegate* delegate)
{
    QString text;
    try {
        const ShareableContent content = co_await delegate->m_setup.services.screenCapture.shareableContent(true, true);
        qCInfo(kavoLog(), "Kavo list-sources ok: %lld windows, %lld displays", qlonglong(content.windows.size()),
               qlonglong(content.displays.size()));
        text = LaunchDiagnostics::listingText(content);
    } catch (...) {
        text = LaunchDiagnostics::listingText(std::current_exception());
        qCWarning(kavoLog(), "Kavo list-sources failed: %s", qUtf8Printable(describe(std::current_exception())));
    }
    if (alive.expired())
        co_return;
    LaunchDiagnostics::writeListing(text, delegate->m_setup.listingPath);
    delegate->m_setup.exit(0);
}

QCoro::Task<void> AppDelegate::snapshot(std::weak_ptr<const bool> alive, AppDelegate* delegate, QString path)
{
    if (alive.expired())
        co_return;
    // A cut-short wait takes the snapshot at once.
    const bool waited = co_await delegate->m_setup.clock->sleep(3s);
    (void)waited;
    if (alive.expired())
        co_return;
    co_await delegate->m_studio->snapshotBar(path);
}

void AppDelegate::didFinishLaunching()
{
    updater();
    QPointer<AppDelegate> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->openLaunchWindows();
        },
        Qt::QueuedConnection);
}

void AppDelegate::openLaunchWindows()
{
    if (!m_app)
        return;
    // The bar stands in for the main window; only what the launch asked for stays open.
    if (m_studio->showHUD()) {
        if (QWidget* main = m_app->window(KavoApp::mainID))
            main->close();
    }
    const QStringList given = m_setup.arguments.mid(1);
    bool opened = false;
    if (given.contains(QStringLiteral("--open-library")))
        opened = m_app->openWindow(KavoApp::mainID) || opened;
    if (given.contains(QStringLiteral("--open-settings")))
        opened = m_app->openSettings() || opened;
    // Kavo is never left without a way in: no tray and no bar means the main window.
    if (!opened && !m_studio->showHUD() && !m_setup.trayAvailable())
        m_app->openWindow(KavoApp::mainID);
}

void AppDelegate::handle(const LaunchRequest& request)
{
    if (!request.ignored.isEmpty())
        writeError("kavo: ignored by the running instance: " + request.ignored.join(u' ').toUtf8() + "\n");
    for (const QUrl& link : request.links)
        m_studio->applySetupLink(link);
    if (!m_app)
        return;
    for (const LaunchRequest::Window window : request.windows) {
        if (window == LaunchRequest::Window::main)
            m_app->openWindow(KavoApp::mainID);
        else
            m_app->openSettings();
    }
}

void AppDelegate::requestQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    spawn(&AppDelegate::quitSequence, std::weak_ptr<const bool>(m_alive), this);
}

QCoro::Task<void> AppDelegate::quitSequence(std::weak_ptr<const bool> alive, AppDelegate* delegate)
{
    if (alive.expired())
        co_return;
    Studio& studio = *delegate->m_studio;
    // A teardown under way (a stop, a failure, a sleep) is finishing a recording: it ends first.
    if (studio.disconnecting)
        co_await studio.disconnectAndWait();
    if (alive.expired())
        co_return;
    co_await studio.disconnectAndWait(Studio::disconnectedMessage);
    if (alive.expired())
        co_return;
    Q_EMIT delegate->quitFinished();
    delegate->m_setup.exit(0);
}

} // namespace kavo
