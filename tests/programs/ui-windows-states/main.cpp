// Shows the preview stage, the library, the update banner, the Settings window and the demo
// window in each of their states on a real model, and writes one PNG per view and state.
//
//   kavo_ui_windows_states --out DIR [--scale LABEL] [--scheme light|dark] [--port N]
//   kavo_ui_windows_states --hold settings|demo|main   print "ready NAME" once shown; quit on
//                                                      "quit" or EOF
//
// Files: DIR/<view>-<state>-<scale>x-<scheme>.png, named as the main window's states are, so
// scripts/screenshots compares them the same way: the scale is QT_SCALE_FACTOR, set by the
// caller; with the dark scheme the application is handed a dark palette first, which must
// change nothing. Every text that could differ between two runs (dates, the clock of the
// demo's dot, the server's address) is fixed.
#include "Kavo/model/Studio.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/ui/main/DemoView.h"
#include "Kavo/ui/main/LibraryView.h"
#include "Kavo/ui/main/MainWindow.h"
#include "Kavo/ui/main/PreviewStage.h"
#include "Kavo/ui/main/RecordingRow.h"
#include "Kavo/ui/main/SettingsView.h"
#include "Kavo/ui/main/StudioGround.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/UpdateBanner.h"
#include "Kavo/ui/main/WindowRouter.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeDesktopControls.h"
#include "fakes/FakeFloatingBar.h"
#include "service/ServiceStandIn.h"
#include "programs/ui-states/StateProgram.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QEnterEvent>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using namespace kavo;
using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;
using test::StateProgram;

// One model with its own settings and library, on the test desktop's capture services.
class Scene {
public:
    Scene(X11ScreenCapture& screen, X11WindowServer& windows, Clock& clock, const QString& origin)
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        StudioServices services{screen, windows, clock, m_credentials, controls,
                                [](Studio&) { return std::unique_ptr<FloatingBar>(new test::FakeFloatingBar); }};
        studio = std::make_unique<Studio>(CaptureJournal(m_library.path()), services);
        studio->writeStandardError = [](const QByteArray&) {};
        studio->setServer(origin);
    }

    // Twelve recordings at fixed dates, the newest still being recorded.
    void twelveRecordings()
    {
        const QDateTime first(QDate(2026, 11, 2), QTime(9, 30), Qt::LocalTime);
        for (int index = 0; index < 12; ++index) {
            LocalCapture capture;
            capture.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(index, 12, 10, QLatin1Char('0')));
            capture.createdAt = first.addSecs(-3600 * index);
            capture.stage = index == 0 ? LocalCapture::Stage::recording
                          : index == 1 ? LocalCapture::Stage::uploaded
                          : index == 2 ? LocalCapture::Stage::interrupted
                                       : LocalCapture::Stage::saved;
            capture.durationMs = index == 0 ? std::optional<qint64>() : std::optional<qint64>(4000 + 61000 * index);
            capture.width = 1440;
            capture.height = 900;
            studio->journal().save(capture);
        }
        studio->setRecent(studio->journal().load());
    }

    void pair(service::ServiceStandIn& service)
    {
        studio->endpoint = studio->validatedEndpoint();
        const QJsonObject reply = runTask(studio->post(
            QStringLiteral("pair"),
            {{"code", service.issuePairingCode().code}, {"persistent", true}, {"deviceName", "Kavo"}}));
        runTask(studio->remember(reply));
        studio->token.reset();
    }

    std::unique_ptr<Studio> studio;
    test::FakeDesktopControls controls;

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_library;
    test::FakeCredentialStore m_credentials;
};


class Shots {
public:
    Shots(QString out, QString scale, QString scheme)
        : m_out(std::move(out))
        , m_scale(std::move(scale))
        , m_scheme(std::move(scheme))
    {
    }

    void write(QWidget& widget, const QString& view, const QString& state)
    {
        if (m_scheme == u"dark")
            QApplication::setPalette(StateProgram::darkPalette());
        kavo::test::settle();
        const QString path = QDir(m_out).filePath(QStringLiteral("%1-%2-%3x-%4.png").arg(view, state, m_scale, m_scheme));
        const QPixmap shot = widget.grab();
        if (shot.isNull() || !shot.save(path, "PNG"))
            StateProgram::fail(QStringLiteral("could not write ") + path);
    }

private:
    QString m_out;
    QString m_scale;
    QString m_scheme;
};

// A view on the window ground, as the main window holds it.
class Frame {
public:
    Frame(QWidget* content, QSize size)
    {
        auto* layout = new QVBoxLayout(&ground);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(content);
        layout->addStretch(1);
        ground.resize(size);
        ground.move(20, 20);
        ground.show();
        if (!QTest::qWaitForWindowExposed(&ground))
            StateProgram::fail(QStringLiteral("a window did not show"));
    }
    StudioGround ground;
};

// Shows one window for a reader of the accessibility bus and keeps it open until told to quit.
int hold(QApplication& app, const QString& name, X11ScreenCapture& screen, X11WindowServer& windows, Clock& clock,
         service::ServiceStandIn& service)
{
    Scene scene(screen, windows, clock, service.origin());
    WindowRouter router;
    std::unique_ptr<QWidget> shown;
    if (name == u"settings") {
        scene.pair(service);
        shown = std::make_unique<SettingsView>(*scene.studio, [](const QString&) {});
    } else if (name == u"demo") {
        shown = std::make_unique<DemoView>(clock);
    } else if (name == u"main") {
        // A library of two pages and news of a version, so the pager and the banner show.
        scene.twelveRecordings();
        scene.studio->setUpdate(UpdateDecision::available(QStringLiteral("2.4.0")));
        // The stage shows the recording mark with its running time, which must stay unread.
        scene.studio->setRecordingSource(QStringLiteral("Held recording"));
        scene.studio->setRecording(true);
        router.registerWindow(WindowRouter::mainId,
                              MainWindow::factory(*scene.studio, router,
                                                  StudioPlaces{&UpdateBanner::place, &PreviewStage::place,
                                                               &LibraryView::place}));
        QWidget* main = router.open(WindowRouter::mainId);
        main->resize(980, 1040);
        main->move(0, 0);
    } else {
        StateProgram::fail(QStringLiteral("no window named ") + name);
    }
    if (shown) {
        shown->move(20, 20);
        shown->show();
    }
    kavo::test::settle();
    StateProgram::holdUntilQuit(app, name);
}

} // namespace

int main(int argc, char** argv)
{
    StateProgram::name = QStringLiteral("ui-windows-states");
    // Qt 6.4 takes the accessibility bus from AT_SPI_BUS_ADDRESS but then never registers with
    // the registry, so no reader would see the windows; through the session bus it does.
    unsetenv("AT_SPI_BUS_ADDRESS");
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("KavoUiWindowsStates"));
    QCoreApplication::setApplicationName(QStringLiteral("KavoUiWindowsStates"));

    QString out;
    QString scale = QStringLiteral("1");
    QString scheme = QStringLiteral("light");
    quint16 port = 0;
    QString held;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--out")
            out = arguments[i + 1];
        else if (arguments[i] == u"--scale")
            scale = arguments[i + 1];
        else if (arguments[i] == u"--scheme")
            scheme = arguments[i + 1];
        else if (arguments[i] == u"--port")
            port = quint16(arguments[i + 1].toUInt());
        else if (arguments[i] == u"--hold")
            held = arguments[i + 1];
        else
            StateProgram::fail(QStringLiteral("unknown argument ") + arguments[i]);
    }
    if (out.isEmpty() && held.isEmpty())
        StateProgram::fail(QStringLiteral("--out DIR or --hold NAME is needed"));
    if (!out.isEmpty())
        QDir().mkpath(out);
    if (scheme == u"dark")
        QApplication::setPalette(StateProgram::darkPalette());
    Theme::apply(app);
    // The pointer out of the way: a hover is shown only where a state asks for one.
    QCursor::setPos(1910, 1070);

    service::ServiceStandIn service;
    if (!service.listen(port))
        StateProgram::fail(QStringLiteral("the stand-in did not listen"));
    X11ScreenCapture screen;
    X11WindowServer windows;
    SystemClock clock;
    if (!held.isEmpty())
        return hold(app, held, screen, windows, clock, service);
    Shots shots(out, scale, scheme);

    // A window of this process to preview, in a colour of its own.
    QWidget source;
    source.setWindowTitle(QStringLiteral("Groceries"));
    source.setGeometry(1100, 80, 640, 400);
    QPalette fill = source.palette();
    fill.setColor(QPalette::Window, QColor(60, 140, 90));
    source.setPalette(fill);
    source.setAutoFillBackground(true);
    source.show();

    {
        Scene scene(screen, windows, clock, service.origin());
        Frame frame(new PreviewStage(*scene.studio), QSize(820, 440));
        auto* stage = frame.ground.findChild<PreviewStage*>();
        shots.write(frame.ground, QStringLiteral("preview"), QStringLiteral("hint"));

        std::optional<CaptureSource> groceries;
        StateProgram::waitFor([&] {
            runTask(scene.studio->refresh());
            for (const CaptureSource& each : scene.studio->sources())
                if (each.title.endsWith(QStringLiteral("Groceries")))
                    groceries = each;
            return groceries.has_value();
        }, QStringLiteral("the source"));
        // A listed source that is gone: its still fails.
        CaptureSource gone = *groceries;
        gone.id = QStringLiteral("window-4294967294");
        gone.windowIDs = {4294967294u};
        gone.filter = ContentFilter::forWindow(4294967294u, QRectF(0, 0, 640, 400));
        gone.title = QStringLiteral("Closed window");
        QList<CaptureSource> listed = scene.studio->sources();
        listed.prepend(gone);
        scene.studio->setSources(listed);

        scene.studio->setSelection(QString());
        scene.studio->setSelection(groceries->id);
        // Before the still's task has run: the spinner, drawn at its first step.
        stage->repaint();
        const QPixmap spinner = frame.ground.grab();
        StateProgram::waitFor([&] { return stage->content() == PreviewStage::Content::still; }, QStringLiteral("the still"));
        {
            const QString path = QDir(out).filePath(QStringLiteral("preview-spinner-%1x-%2.png").arg(scale, scheme));
            if (!spinner.save(path, "PNG"))
                StateProgram::fail(QStringLiteral("could not write ") + path);
        }
        shots.write(frame.ground, QStringLiteral("preview"), QStringLiteral("still"));

        scene.studio->setRecordingSource(groceries->title);
        scene.studio->setRecording(true);
        shots.write(frame.ground, QStringLiteral("preview"), QStringLiteral("recording"));
        scene.studio->setRecording(false);

        scene.studio->setSelection(gone.id);
        StateProgram::waitFor([&] { return stage->content() == PreviewStage::Content::failed; }, QStringLiteral("the failed still"));
        shots.write(frame.ground, QStringLiteral("preview"), QStringLiteral("failed"));
    }

    {
        Scene scene(screen, windows, clock, service.origin());
        scene.twelveRecordings();
        auto* library = new LibraryView(*scene.studio);
        Frame frame(library, QSize(820, 520));
        // The pointer over the second row, as a hover shows it.
        const auto hover = [&] {
            RecordingRow* row = library->rows().value(1);
            QEnterEvent enter(QPointF(40, 20), QPointF(40, 20), row->mapToGlobal(QPointF(40, 20)));
            QCoreApplication::sendEvent(row, &enter);
        };
        hover();
        shots.write(frame.ground, QStringLiteral("library"), QStringLiteral("page1"));
        library->setPage(1);
        hover();
        shots.write(frame.ground, QStringLiteral("library"), QStringLiteral("page2"));
    }

    {
        Scene scene(screen, windows, clock, service.origin());
        Frame frame(new UpdateBanner(*scene.studio), QSize(720, 90));
        scene.studio->setUpdate(UpdateDecision::available(QStringLiteral("2.4.0")));
        shots.write(frame.ground, QStringLiteral("banner"), QStringLiteral("available"));
        scene.studio->setUpdate(UpdateDecision::required(QStringLiteral("a newer version")));
        shots.write(frame.ground, QStringLiteral("banner"), QStringLiteral("required"));
    }

    {
        Scene scene(screen, windows, clock, service.origin());
        SettingsView settings(*scene.studio, {});
        settings.move(20, 20);
        settings.show();
        if (!QTest::qWaitForWindowExposed(&settings))
            StateProgram::fail(QStringLiteral("Settings did not show"));
        shots.write(settings, QStringLiteral("settings"), QStringLiteral("unpaired"));
        scene.pair(service);
        shots.write(settings, QStringLiteral("settings"), QStringLiteral("paired"));
        scene.controls.permitted = false;
        scene.studio->setAllowControl(true);
        settings.sync();
        shots.write(settings, QStringLiteral("settings"), QStringLiteral("control-without-trust"));
        scene.controls.permitted = true;
        settings.sync();
        shots.write(settings, QStringLiteral("settings"), QStringLiteral("control-trusted"));
    }

    {
        // The dot at a fixed time, so that two runs draw it in the same place.
        test::FakeClock fixed(QDateTime(QDate(2026, 11, 2), QTime(9, 30, 1), Qt::UTC));
        DemoView demo(fixed);
        demo.move(20, 20);
        demo.show();
        if (!QTest::qWaitForWindowExposed(&demo))
            StateProgram::fail(QStringLiteral("the demo window did not show"));
        shots.write(demo, QStringLiteral("demo"), QStringLiteral("new"));
    }
    ::_exit(0);
}
