// Shows the main window in each of its states, reached through the model's own operations
// against the service stand-in, and writes one PNG per window and state, or holds one state
// open for a test to read.
//
//   kavo_ui_states --out DIR [--scale LABEL] [--scheme light|dark] [--state NAME] [--port N]
//   kavo_ui_states --hold NAME          print "ready NAME" once shown; quit on "quit" or EOF
//
// Files: DIR/<window>-<state>-<scale>x-<scheme>.png. The scale is QT_SCALE_FACTOR, set by
// the caller (it must be set before the application starts); LABEL only names the files.
// With the dark scheme the program hands the application a dark palette at start and again
// in every state, as a dark desktop theme would; the window must not change. Runs that are
// compared give the same --port, so the server's address reads the same in each.
#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/linux/DesktopWorkspace.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/ui/main/AccountCard.h"
#include "Kavo/ui/main/ActionCard.h"
#include "Kavo/ui/main/CaptureIndicator.h"
#include "Kavo/ui/main/MainPane.h"
#include "Kavo/ui/main/MainWindow.h"
#include "Kavo/ui/main/PaleField.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/StudioSidebar.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/WindowRouter.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"
#include "service/ServiceStandIn.h"
#include "programs/ui-states/StateProgram.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using namespace kavo;
using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;
using test::StateProgram;

// A window of this process as a source: Kavo lists its own windows like any other.
class SourceWindow : public QWidget {
public:
    SourceWindow(const QString& title, QRect geometry, QColor colour)
    {
        setWindowTitle(title);
        setGeometry(geometry);
        QPalette fill = palette();
        fill.setColor(QPalette::Window, colour);
        setPalette(fill);
        setAutoFillBackground(true);
        show();
    }
};

// One state's world: its own settings, library and model, and the main window on it.
class Scene {
public:
    Scene(service::ServiceStandIn& service, X11ScreenCapture& screen, X11WindowServer& windows, Clock& clock,
          DesktopWorkspace& workspace)
        : m_service(service)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        StudioServices services{screen, windows, clock, m_credentials, m_controls,
                                [](Studio&) { return std::unique_ptr<FloatingBar>(new test::FakeFloatingBar); }};
        services.workspace = &workspace;
        studio = std::make_unique<Studio>(CaptureJournal(m_library.path()), services);
        studio->writeStandardError = [](const QByteArray&) {};
        studio->setServer(service.origin());
        router.registerWindow(WindowRouter::mainId, MainWindow::factory(*studio, router));
    }

    MainWindow& open()
    {
        auto* window = static_cast<MainWindow*>(router.open(WindowRouter::mainId));
        window->resize(MainWindow::defaultSize);
        window->move(20, 20);
        if (!QTest::qWaitForWindowExposed(window))
            StateProgram::fail(QStringLiteral("the main window did not show"));
        return *window;
    }
    MainWindow& window() const { return *static_cast<MainWindow*>(router.window(WindowRouter::mainId)); }

    // Lists the sources until the named window is among them and selects it.
    void select(const QString& titleEnd)
    {
        StateProgram::waitFor([&] {
            runTask(studio->refresh());
            for (const CaptureSource& source : studio->sources())
                if (source.title.endsWith(titleEnd)) {
                    studio->setSelection(source.id);
                    return true;
                }
            return false;
        }, QStringLiteral("the source ") + titleEnd);
    }

    void pair()
    {
        studio->setCode(m_service.issuePairingCode().code);
        runTask(studio->pair());
        if (!studio->connected())
            StateProgram::fail(QStringLiteral("pairing failed: ") + studio->status());
    }

    // Paired and shared once, then stopped: the idle paired state.
    void pairAndStop()
    {
        pair();
        runTask(studio->disconnectAndWait());
    }

    void recordByHand()
    {
        pairAndStop();
        spawn(&Studio::recordNow, studio.get());
        StateProgram::waitFor([&] { return studio->recording() && studio->manual(); }, QStringLiteral("a recording by hand"));
    }

    std::unique_ptr<Studio> studio;
    WindowRouter router;

private:
    service::ServiceStandIn& m_service;
    QTemporaryDir m_settings;
    QTemporaryDir m_library;
    test::FakeCredentialStore m_credentials;
    test::FakeDesktopControls m_controls;
};

struct State {
    QString name;
    // Reaches the state in an opened scene.
    std::function<void(Scene&, service::ServiceStandIn&)> reach;
};


QList<State> states(std::vector<std::unique_ptr<SourceWindow>>& sources)
{
    auto typeInto = [](PaleField& field, const QString& text) {
        field.setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(&field, text);
    };
    return {
        {QStringLiteral("unpaired-empty"),
         [](Scene& scene, service::ServiceStandIn&) {
             scene.select(QStringLiteral("Groceries"));
             scene.studio->setServer(QString());
         }},
        {QStringLiteral("unpaired-filled"),
         [typeInto](Scene& scene, service::ServiceStandIn& service) {
             scene.select(QStringLiteral("Groceries"));
             typeInto(scene.window().view().sidebar().accountCard().codeField(), service.issuePairingCode().code);
             scene.window().view().pane().actionCard().shareButton().setFocus(Qt::OtherFocusReason);
             scene.window().view().setFocus();
         }},
        {QStringLiteral("connecting"),
         [](Scene& scene, service::ServiceStandIn& service) {
             scene.select(QStringLiteral("Groceries"));
             service.script(QStringLiteral("pair"), {.delay = 60s, .times = 1});
             scene.studio->setCode(service.issuePairingCode().code);
             spawn(&Studio::pair, scene.studio.get());
             StateProgram::waitFor([&] { return scene.studio->busy(); }, QStringLiteral("pairing"));
         }},
        {QStringLiteral("paired-idle"),
         [](Scene& scene, service::ServiceStandIn&) {
             scene.select(QStringLiteral("Groceries"));
             scene.pairAndStop();
         }},
        {QStringLiteral("shared"),
         [](Scene& scene, service::ServiceStandIn&) {
             scene.select(QStringLiteral("Groceries"));
             scene.pair();
         }},
        {QStringLiteral("recording-by-hand"),
         [](Scene& scene, service::ServiceStandIn&) {
             scene.select(QStringLiteral("Groceries"));
             scene.recordByHand();
         }},
        {QStringLiteral("agent-recording"),
         [](Scene& scene, service::ServiceStandIn& service) {
             scene.select(QStringLiteral("Groceries"));
             scene.pair();
             service.enqueue(QStringLiteral("startRecording"), {}, scene.studio->identity->deviceId);
             StateProgram::waitFor([&] { return scene.studio->recording(); }, QStringLiteral("the agent's recording"));
         }},
        {QStringLiteral("uploading"),
         [](Scene& scene, service::ServiceStandIn& service) {
             scene.select(QStringLiteral("Groceries"));
             scene.recordByHand();
             StateProgram::waitFor([&] { return CaptureIndicator::runningTime(*scene.studio) == QStringLiteral("0:01"); },
                                   QStringLiteral("a second of recording"));
             service.script(QStringLiteral("desktop-upload/*/chunk"), {.delay = 60s});
             spawn(&Studio::stopManual, scene.studio.get(), std::optional<QString>());
             StateProgram::waitFor([&] { return scene.studio->uploading(); }, QStringLiteral("the upload"));
         }},
        {QStringLiteral("long-title"),
         [&sources](Scene& scene, service::ServiceStandIn&) {
             if (sources.size() < 3)
                 sources.push_back(std::make_unique<SourceWindow>(
                     QStringLiteral("Quarterly planning notes for the whole product group, second draft with comments"),
                     QRect(1000, 560, 640, 400), QColor(120, 80, 160)));
             scene.select(QStringLiteral("second draft with comments"));
             scene.studio->setCode(QStringLiteral("123456"));
         }},
        {QStringLiteral("long-list"),
         [&sources](Scene& scene, service::ServiceStandIn&) {
             while (sources.size() < 16)
                 sources.push_back(std::make_unique<SourceWindow>(QStringLiteral("Document %1").arg(sources.size()),
                                                                  QRect(40 + 30 * int(sources.size()), 700, 400, 260),
                                                                  QColor(90, 110, 130)));
             // The list follows the stacking order: raise the windows in a fixed order, the
             // main window last, and wait until the list says so.
             for (const auto& source : sources)
                 source->raise();
             scene.window().raise();
             scene.window().activateWindow();
             StateProgram::waitFor([&] {
                 runTask(scene.studio->refresh());
                 const QList<CaptureSource>& listed = scene.studio->sources();
                 return listed.size() >= 2 && listed[0].title.endsWith(QStringLiteral(" \u2014 Kavo"))
                     && listed[1].title.endsWith(QStringLiteral(" \u2014 Document 15"));
             }, QStringLiteral("the stacking order"));
             scene.select(QStringLiteral("Document 15"));
         }},
        {QStringLiteral("trash-confirmation"),
         [](Scene& scene, service::ServiceStandIn&) {
             scene.select(QStringLiteral("Groceries"));
             scene.recordByHand();
             StateProgram::waitFor([&] { return CaptureIndicator::runningTime(*scene.studio) == QStringLiteral("0:01"); },
                                   QStringLiteral("a second of recording"));
             runTask(scene.studio->stopManual());
             if (scene.studio->recent().isEmpty())
                 StateProgram::fail(QStringLiteral("no recording in the library"));
             scene.window().view().setDeleteCandidate(scene.studio->recent().first());
             // Until the question holds the focus, the main window may still show its focus ring.
             StateProgram::waitFor([&] {
                 const QMessageBox* box = scene.window().view().trashConfirmation();
                 return box && box->isVisible() && QApplication::activeWindow() == box;
             }, QStringLiteral("the confirmation, focused"));
         }},
        {QStringLiteral("keyboard-focus"),
         [](Scene& scene, service::ServiceStandIn&) {
             scene.select(QStringLiteral("Groceries"));
             // From the window's start, Tab by Tab, as a keyboard user reaches the code field.
             MainWindow& window = scene.window();
             window.activateWindow();
             window.view().sidebar().accountCard().serverField().setFocus(Qt::TabFocusReason);
             QTest::keyClick(&window, Qt::Key_Tab);
         }},
    };
}

void write(QWidget& widget, const QString& path)
{
    const QPixmap shot = widget.grab();
    if (shot.isNull() || !shot.save(path, "PNG"))
        StateProgram::fail(QStringLiteral("could not write ") + path);
    StateProgram::say(QStringLiteral("wrote ") + path);
}

} // namespace

int main(int argc, char** argv)
{
    StateProgram::name = QStringLiteral("ui-states");
    // Qt 6.4 takes the accessibility bus from AT_SPI_BUS_ADDRESS but then never registers
    // with the registry, so no reader sees the windows; asked through the session bus it
    // finds the same bus and registers.
    unsetenv("AT_SPI_BUS_ADDRESS");
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KavoUiStates"));
    QCoreApplication::setApplicationName(QStringLiteral("KavoUiStates"));

    QString out;
    QString scale = QStringLiteral("1");
    QString scheme = QStringLiteral("light");
    QString only;
    QString hold;
    quint16 port = 0;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& name = arguments[i];
        const QString& value = arguments[i + 1];
        if (name == u"--out")
            out = value;
        else if (name == u"--scale")
            scale = value;
        else if (name == u"--scheme")
            scheme = value;
        else if (name == u"--state")
            only = value;
        else if (name == u"--hold")
            hold = value;
        else if (name == u"--port")
            port = quint16(value.toUInt());
        else
            StateProgram::fail(QStringLiteral("unknown argument ") + name);
    }
    if (out.isEmpty() && hold.isEmpty())
        StateProgram::fail(QStringLiteral("--out DIR or --hold STATE is needed"));
    if (!out.isEmpty())
        QDir().mkpath(out);
    const bool dark = scheme == u"dark";
    if (dark)
        QApplication::setPalette(StateProgram::darkPalette());
    Theme::apply(app);

    service::ServiceStandIn service;
    if (!service.listen(port))
        StateProgram::fail(QStringLiteral("the stand-in did not listen"));
    X11ScreenCapture screen;
    X11WindowServer windows;
    SystemClock clock;
    DesktopWorkspace workspace;
    std::vector<std::unique_ptr<SourceWindow>> sources;
    sources.push_back(std::make_unique<SourceWindow>(QStringLiteral("Groceries"), QRect(1100, 80, 640, 400), QColor(60, 140, 90)));
    sources.push_back(std::make_unique<SourceWindow>(QStringLiteral("Inbox"), QRect(1150, 300, 560, 360), QColor(170, 120, 60)));

    // Scenes stay alive to the end: a state may leave work running (a held pairing, a
    // stalled upload) that must not outlive its model.
    std::vector<std::unique_ptr<Scene>> scenes;
    for (const State& state : states(sources)) {
        if (!hold.isEmpty() ? state.name != hold : (!only.isEmpty() && state.name != only))
            continue;
        scenes.push_back(std::make_unique<Scene>(service, screen, windows, clock, workspace));
        Scene& scene = *scenes.back();
        scene.open();
        state.reach(scene, service);
        if (dark)
            QApplication::setPalette(StateProgram::darkPalette());
        kavo::test::settle();
        if (!hold.isEmpty())
            StateProgram::holdUntilQuit(app, state.name);
        const QString suffix = QStringLiteral("-%1-%2x-%3.png").arg(state.name, scale, scheme);
        write(scene.window(), QDir(out).filePath(QStringLiteral("main") + suffix));
        if (QMessageBox* box = scene.window().view().trashConfirmation())
            write(*box, QDir(out).filePath(QStringLiteral("trash-confirmation") + suffix));
        scene.window().hide();
    }
    if (!hold.isEmpty())
        StateProgram::fail(QStringLiteral("no state named ") + hold);
    // The scenes' leftover work is not waited for.
    ::_exit(0);
}
