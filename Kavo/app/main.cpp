// The kavo program: one instance per session around the one model, its tray, scenes and
// launch switches.
#include "Kavo/agent/ControlAgentDesktop.h"
#include "Kavo/app/AccessibleApplication.h"
#include "Kavo/app/AppDelegate.h"
#include "Kavo/app/InformOnlyUpdateEngine.h"
#include "Kavo/app/KavoApp.h"
#include "Kavo/app/LaunchDiagnostics.h"
#include "Kavo/app/LaunchSwitches.h"
#include "Kavo/app/SetupLinkPrompt.h"
#include "Kavo/app/TrayIcon.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/LaunchRequest.h"
#include "Kavo/platform/ShareableContent.h"
#include "Kavo/platform/linux/DesktopWorkspace.h"
#include "Kavo/platform/linux/LinuxDesktopControls.h"
#include "Kavo/platform/linux/SecretServiceCredentialStore.h"
#include "Kavo/platform/linux/TerminationSignals.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/picker/ContentPickerDialog.h"
#include "Kavo/platform/linux/session/DBusApplicationGate.h"
#include "Kavo/platform/linux/session/DBusSystemEvents.h"
#include "Kavo/platform/linux/session/StartupNotification.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/linux/x11/X11PanelHints.h"
#include "Kavo/ui/bar/BarScenes.h"
#include "Kavo/ui/bar/FloatingBarPanel.h"
#include "Kavo/ui/main/DemoView.h"
#include "Kavo/ui/main/LibraryView.h"
#include "Kavo/ui/main/MainWindow.h"
#include "Kavo/ui/main/PreviewStage.h"
#include "Kavo/ui/main/SettingsView.h"
#include "Kavo/ui/main/StudioPlaces.h"
#include "Kavo/ui/main/UpdateBanner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QThread>
#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace kavo;

QStringList rawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The program's own folder, without a QCoreApplication (which may not exist yet).
QString programFolder(const char* argv0)
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.symLinkTarget();
    return QFileInfo(target.isEmpty() ? QString::fromLocal8Bit(argv0) : target).absolutePath();
}

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    return !qgetenv("DISPLAY").isEmpty();
}

void writeOut(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QCoro::Task<void> listInto(ScreenCapture& capture, int* status)
{
    QString text;
    try {
        text = LaunchDiagnostics::listingText(co_await capture.shareableContent(true, true));
    } catch (...) {
        text = LaunchDiagnostics::listingText(std::current_exception());
    }
    LaunchDiagnostics::writeListing(text);
    *status = 0;
    QCoreApplication::exit(0);
}

// --list-sources and --check-permission beside a running instance or without a display:
// answered from the capture service alone, without a model, a journal or a credential.
int answerWithoutModel(const LaunchSwitches& switches, const QString& bundle)
{
    X11ScreenCapture capture;
    if (switches.listSources) {
        int status = -1;
        auto task = listInto(capture, &status);
        if (status < 0)
            QCoreApplication::exec();
        return 0;
    }
    const bool granted = capture.preflightScreenCaptureAccess();
    writeOut(LaunchDiagnostics::permissionLine(granted, bundle));
    return LaunchDiagnostics::permissionStatus(granted);
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = rawArguments(argc, argv);
    const LaunchSwitches switches = LaunchSwitches::read(arguments);
    const bool diagnostic = switches.listSources || switches.checkPermission;
    const QString bundle = programFolder(argv[0]);
    // The toolkit takes the launcher's startup id out of the environment as it starts: read
    // before, for a launch handed over to the running instance.
    const QString startupId = QString::fromLocal8Bit(qgetenv("DESKTOP_STARTUP_ID"));

    if (!hasDisplay()) {
        if (diagnostic) {
            QCoreApplication core(argc, argv);
            return answerWithoutModel(switches, bundle);
        }
        std::fputs("kavo: no X display (DISPLAY is not set)\n", stderr);
        return 1;
    }

    // Qt 6.4 takes the accessibility bus from AT_SPI_BUS_ADDRESS but then never registers with
    // the registry, so no assistive technology sees Kavo's windows; asked through the session
    // bus it finds the same bus and registers. Kavo's own reader asks the session bus too.
    unsetenv("AT_SPI_BUS_ADDRESS");
    QApplication application(argc, argv);
    AccessibleApplication::install();
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppInfo::name));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppInfo::name));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(AppInfo::id));
    QApplication::setQuitOnLastWindowClosed(false);

    // One model per session: a second start hands its launch over and exits.
    DBusApplicationGate gate;
    const InstanceGate::Claim claim = gate.claim();
    if (claim == InstanceGate::Claim::taken) {
        if (diagnostic)
            return answerWithoutModel(switches, bundle);
        const LaunchRequest request =
            LaunchRequest::fromArguments(arguments, startupId);
        return gate.handOver(request) ? 0 : 1;
    }
    if (claim == InstanceGate::Claim::failed)
        std::fputs("kavo: could not check for a running instance; starting anyway\n", stderr);

    TerminationSignals terminationSignals;

    X11ScreenCapture screenCapture;
    X11WindowServer windowServer;
    X11WindowControl windowControl;
    X11EventPoster eventPoster;
    AtspiAccessibility accessibility(windowServer);
    TesseractTextRecognizer recognizer;
    SecretServiceCredentialStore credentials;
    DesktopWorkspace workspace;
    ContentPickerDialog picker(screenCapture);
    DBusSystemEvents systemEvents;
    InformOnlyUpdateEngine updateEngine;
    ControlAgentDesktop agentDesktop(windowControl);

    Studio* model = nullptr;
    LinuxDesktopControls desktopControls(
        DesktopControl::Services{accessibility, windowServer, windowControl, eventPoster, screenCapture, recognizer,
                                 Clock::system()},
        [&model] { return model ? model->server() : Studio::defaultServer; });

    // The bar opens the scenes, which exist only once the model does.
    KavoApp* scenes = nullptr;
    X11PanelHints panelHints;
    StudioServices services{screenCapture, windowServer, Clock::system(), credentials, desktopControls,
                            [&](Studio& model) -> std::unique_ptr<FloatingBar> {
                                BarScenes barScenes{[&scenes] {
                                                        if (scenes)
                                                            scenes->openWindow(KavoApp::mainID);
                                                    },
                                                    [&scenes] {
                                                        if (scenes)
                                                            scenes->openSettings();
                                                    }};
                                return std::make_unique<FloatingBarPanel>(model, &panelHints, std::move(barScenes),
                                                                          arguments);
                            }};
    services.workspace = &workspace;
    services.contentPicker = &picker;

    AppDelegate::Setup setup{CaptureJournal(QDir::home().filePath(QStringLiteral("Movies/Kavo"))), services};
    setup.arguments = arguments;
    setup.events = &systemEvents;
    setup.updateEngine = &updateEngine;
    setup.clock = &Clock::system();
    setup.bundle = bundle;
    setup.exit = [](int status) {
        std::fflush(stdout);
        std::fflush(stderr);
        // Inside the event loop the process ends through it; before it (--check-permission)
        // at once, so that no start-up task runs.
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(status);
        else
            std::_Exit(status);
    };
    setup.trayAvailable = &TrayIcon::available;

    AppDelegate delegate(std::move(setup));
    Studio& studio = delegate.studio();
    model = &studio;
    studio.agentDesktop = &agentDesktop;

    KavoApp app(studio);
    scenes = &app;
    systemEvents.setFrontWindows([&app](const QWindow& window) { return app.isScene(window); });
    StudioPlaces places{[&studio](StudioView&) -> QWidget* { return new UpdateBanner(studio); },
                        [&studio](StudioView&) -> QWidget* { return new PreviewStage(studio); },
                        [&studio](StudioView&) -> QWidget* { return new LibraryView(studio); }};
    app.router().registerWindow(KavoApp::mainID, MainWindow::factory(studio, app.router(), places));
    app.router().registerSettings([&studio, &app]() -> QWidget* {
        return new SettingsView(studio, [&app](const QString& id) { app.openWindow(id); });
    });
    app.router().registerWindow(KavoApp::demoID, []() -> QWidget* { return new DemoView(Clock::system()); });
    delegate.setApp(&app);
    SetupLinkPrompt linkPrompt(studio);

    QObject::connect(&gate, &InstanceGate::requested, &delegate, [&](const LaunchRequest& request) {
        delegate.handle(request);
        // The launch ends on the window it showed, in front as of the launcher's click.
        const QWidget* shown = nullptr;
        if (!request.windows.isEmpty())
            shown = app.window(request.windows.last() == LaunchRequest::Window::main ? KavoApp::mainID : KavoApp::settingsID);
        else if (!request.links.isEmpty())
            shown = linkPrompt.box();
        StartupNotification::complete(request.startupId, shown ? shown->windowHandle() : nullptr);
    });
    QObject::connect(&terminationSignals, &TerminationSignals::received, &delegate, [&delegate](int) {
        delegate.requestQuit();
    });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.requestQuit(); });

    delegate.willFinishLaunching();
    TrayIcon tray(studio, RecorderMenu::Actions{[&app] { app.openWindow(KavoApp::mainID); },
                                                 [&delegate] { delegate.requestQuit(); }});
    delegate.didFinishLaunching();
    return QApplication::exec();
}
