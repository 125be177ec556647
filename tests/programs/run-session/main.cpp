// The demo session of scripts/run, played on a test desktop. As the user would, through the
// accessibility bus and the input layer: Settings opened from the floating bar, the agent let
// operate the shared window by Settings' switch, the demo window opened from there. Then the
// service stand-in (in this process, over real HTTP) pairs the real kavo program through a
// setup link that a second launch hands over and the user confirms, and acts as the agent:
// lists the sources, selects the demo window, records it for 5 s, stops and receives the
// upload, takes the recording's first frame and disposes of it; Kavo's own windows are kept
// from its control, so it selects the fixture application to read the window's outline, click
// a named button and take a screenshot of the window. Each step is printed; a failed step
// ends the run with status 1. The folder it names keeps the uploaded recording, the outline,
// the agent's screenshot and a screenshot of the desktop after every step.
//
// Usage: kavo_run_session --kavo PROGRAM [--out FOLDER]
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/EventPoster.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "service/ServiceStandIn.h"
#include "support/FixtureApp.h"
#include "support/RunTask.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

using namespace std::chrono_literals;
using namespace kavo;
using kavo::test::spinUntil;

QString output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The title of the window that has the focus.
QString activeWindowName()
{
    const auto match = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)"))
                           .match(output(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"}));
    if (!match.hasMatch())
        return {};
    const auto named = QRegularExpression(QStringLiteral("= \"(.*)\""))
                           .match(output(QStringLiteral("xprop"), {"-id", match.captured(1), "_NET_WM_NAME"}));
    return named.hasMatch() ? named.captured(1) : QString();
}

// The first control below from (itself included) named name, not a label of the same text.
std::optional<AXElement> namedControl(Accessibility& accessibility, const AXElement& from, const QString& name, int depth = 0)
{
    const auto attribute = [&](QLatin1StringView of) { return accessibility.copyAttributeValue(from, QString(of)); };
    const auto title = attribute(ax::attribute::title);
    const auto description = attribute(ax::attribute::description);
    if ((title.ok() && title.value.string() == name) || (description.ok() && description.value.string() == name)) {
        const auto role = attribute(ax::attribute::role);
        if (!role.ok() || role.value.string() != QString(ax::role::staticText))
            return from;
    }
    if (depth > 30)
        return std::nullopt;
    const auto children = attribute(ax::attribute::children);
    const std::optional<QList<AXElement>> elements = children.ok() ? children.value.elements() : std::nullopt;
    for (const AXElement& child : elements.value_or(QList<AXElement>()))
        if (auto found = namedControl(accessibility, child, name, depth + 1))
            return found;
    return std::nullopt;
}

class Session {
public:
    Session(QString kavo, QString folder) : m_kavo(std::move(kavo)), m_folder(std::move(folder)) {}
    ~Session()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5'000);
        }
    }

    int play();

private:
    bool step(const char* name, bool ok, const QString& detail = {})
    {
        ++m_step;
        std::printf("session: %d %s: %s%s%s\n", m_step, name, ok ? "ok" : "FAILED", detail.isEmpty() ? "" : " — ",
                    qPrintable(detail));
        std::fflush(stdout);
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-loglevel", "error", "-y", "-f", "x11grab", "-i", qEnvironmentVariable("DISPLAY"), "-frames:v",
                           "1", QDir(m_folder).filePath(QStringLiteral("step-%1.png").arg(m_step, 2, 10, QChar(u'0')))});
        return ok;
    }
    QProcessEnvironment kavoEnvironment() const;
    bool startKavo();
    std::optional<AXElement> control(const QString& window, const QString& name);
    bool click(const QString& window, const QString& name);
    bool allowControl();
    bool pair();
    service::CommandReply agent(const QString& method, const QJsonArray& args = {});
    bool save(const QString& name, const QByteArray& bytes) const;
    void key(EventKey key, KeyModifiers modifiers = {});

    QString m_kavo;
    QString m_folder;
    QString m_profile;
    int m_step = 0;
    service::ServiceStandIn m_service;
    QProcess m_program;
    QString m_deviceId;
    X11EventPoster m_poster;
    X11WindowServer m_windows;
    AtspiAccessibility m_accessibility{m_windows};
};

QProcessEnvironment Session::kavoEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_profile);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_profile + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_profile + QStringLiteral("/.local/share"));
    return environment;
}

bool Session::save(const QString& name, const QByteArray& bytes) const
{
    QFile file(QDir(m_folder).filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void Session::key(EventKey key, KeyModifiers modifiers)
{
    m_poster.postKey(key, modifiers, true, KeyDestination::toSystem());
    m_poster.postKey(key, modifiers, false, KeyDestination::toSystem());
}

bool Session::startKavo()
{
    m_profile = QDir(m_folder).filePath(QStringLiteral("profile"));
    QDir().mkpath(m_profile);
    m_program.setProcessEnvironment(kavoEnvironment());
    m_program.setStandardOutputFile(QDir(m_folder).filePath(QStringLiteral("kavo.log")));
    m_program.setStandardErrorFile(QDir(m_folder).filePath(QStringLiteral("kavo.log")), QIODevice::Append);
    m_program.start(m_kavo, {"--server", m_service.origin()});
    return spinUntil(
        [] {
            const QDBusReply<bool> owned =
                QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("dev.kavo.Kavo"));
            return owned.isValid() && owned.value();
        },
        20s);
}

// The control of that name in kavo's window of that title, as the accessibility bus shows it now.
std::optional<AXElement> Session::control(const QString& window, const QString& name)
{
    const AXElement app = m_accessibility.application(qint32(m_program.processId()));
    const auto windows = m_accessibility.copyAttributeValue(app, QString(ax::attribute::children));
    for (const AXElement& each : windows.ok() ? windows.value.elements().value_or(QList<AXElement>()) : QList<AXElement>()) {
        const auto title = m_accessibility.copyAttributeValue(each, QString(ax::attribute::title));
        if (!title.ok() || title.value.string() != window)
            continue;
        if (auto found = namedControl(m_accessibility, each, name))
            return found;
    }
    return std::nullopt;
}

// Clicks the control of kavo's window of that title in its middle, found on the accessibility
// bus: as a user's pointer, not through the bus's actions.
bool Session::click(const QString& window, const QString& name)
{
    std::optional<QPointF> middle;
    const bool found = spinUntil(
        [&] {
            const auto element = control(window, name);
            if (!element)
                return false;
            const auto position = m_accessibility.copyAttributeValue(*element, QString(ax::attribute::position));
            const auto size = m_accessibility.copyAttributeValue(*element, QString(ax::attribute::size));
            if (!position.ok() || !size.ok() || !position.value.point() || !size.value.size() ||
                size.value.size()->isEmpty())
                return false;
            middle = QRectF(*position.value.point(), *size.value.size()).center();
            return true;
        },
        30s);
    if (!found)
        return false;
    return m_poster.postMouse(EventPoster::MouseEvent::moved, *middle) &&
           m_poster.postMouse(EventPoster::MouseEvent::leftDown, *middle) &&
           m_poster.postMouse(EventPoster::MouseEvent::leftUp, *middle);
}

// The switch in Settings, clicked once it is there; on once Kavo wrote the setting.
bool Session::allowControl()
{
    if (!click(QStringLiteral("Kavo Settings"), QStringLiteral("Let your agent operate the shared window")))
        return false;
    return spinUntil(
        [&] {
            const QSettings settings(m_profile + QStringLiteral("/.config/dev.kavo.Kavo/Kavo.conf"), QSettings::IniFormat);
            return settings.value(QStringLiteral("allowControl")).toString() == QStringLiteral("true");
        },
        20s);
}

bool Session::pair()
{
    const auto code = m_service.issuePairingCode();
    m_deviceId = code.deviceId;
    // A second launch with the link, as a browser hands it over.
    QProcess second;
    second.setProcessEnvironment(kavoEnvironment());
    second.start(m_kavo, {code.setupLink});
    if (!spinUntil([&] { return second.state() == QProcess::NotRunning; }, 20s) || second.exitCode() != 0)
        return false;
    // The confirmation has the focus; "Pair" is before the default "Cancel".
    if (!spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 20s))
        return false;
    key(EventKey::named(EventKey::Name::tab), {.shift = true, .control = false});
    key(EventKey::named(EventKey::Name::space));
    return spinUntil(
        [&] {
            const auto device = m_service.device(m_deviceId);
            return device && device->ready;
        },
        60s);
}

service::CommandReply Session::agent(const QString& method, const QJsonArray& args)
{
    const QString id = m_service.enqueue(method, args, m_deviceId);
    try {
        return test::runTask(m_service.awaitReply(id), 120s);
    } catch (...) {
        return {};
    }
}

int Session::play()
{
    const bool listening = m_service.listen();
    if (!step("stand-in listens", listening, m_service.origin()))
        return 1;
    test::FixtureApp fixture;
    if (!step("fixture application", fixture.start()))
        return 1;
    if (!step("kavo started", startKavo()))
        return 1;
    // The floating bar is a window of kavo's titled "Kavo", as the main window is; this one is not open.
    const bool settingsShown = click(QStringLiteral("Kavo"), QStringLiteral("Settings")) &&
                               spinUntil([] { return activeWindowName() == QStringLiteral("Kavo Settings"); }, 20s);
    if (!step("Settings opened from the bar", settingsShown))
        return 1;
    if (!step("agent control on in Settings", allowControl()))
        return 1;
    const bool demoShown = click(QStringLiteral("Kavo Settings"), QStringLiteral("Open")) &&
                           spinUntil([] { return activeWindowName() == QStringLiteral("Kavo Capture Demo"); }, 20s);
    if (!step("demo window opened from Settings", demoShown))
        return 1;
    if (!step("paired by a setup link, confirmed", pair()))
        return 1;

    const auto listed = agent(QStringLiteral("listSources"));
    const QJsonArray sources = listed.value().toObject().value("sources").toArray();
    if (!step("listSources", !listed.isError() && !sources.isEmpty(), QStringLiteral("%1 sources").arg(sources.size())))
        return 1;
    const auto demo = agent(QStringLiteral("selectSource"), {QJsonObject{{"sourceId", "Kavo Capture Demo"}}});
    if (!step("selectSource the demo window", !demo.isError(), demo.value().toObject().value("title").toString()))
        return 1;

    const auto started = agent(QStringLiteral("startRecording"));
    if (!step("startRecording", !started.isError(), started.error()))
        return 1;
    // Stopped five seconds in, as the floating bar's running time tells it (the bar is titled "Kavo").
    const bool fiveSeconds = spinUntil([&] { return control(QStringLiteral("Kavo"), QStringLiteral("0:05")).has_value(); }, 30s);
    const auto stopped = fiveSeconds ? agent(QStringLiteral("stopRecording")) : service::CommandReply{};
    const QString captureId = stopped.value().toObject().value("captureId").toString();
    if (!step("stopRecording after 5 s", fiveSeconds && !stopped.isError() && !captureId.isEmpty(), captureId))
        return 1;
    const bool uploaded = spinUntil([&] { return !m_service.uploadedFile(captureId).isEmpty(); }, 60s);
    if (!step("upload received", uploaded && save(QStringLiteral("recording.mp4"), m_service.uploadedFile(captureId))))
        return 1;

    // Before the recording is disposed of, a screenshot is its first frame.
    const auto first = agent(QStringLiteral("screenshot"));
    const QByteArray frame = QByteArray::fromBase64(
        first.value().toObject().value("body").toObject().value("$bytes").toString().toLatin1());
    if (!step("screenshot of the recording", !first.isError() && !frame.isEmpty() &&
                                                 save(QStringLiteral("recording-first-frame.png"), frame),
              first.error()))
        return 1;

    // Done with the recording: the agent's screenshot below is then a still of the window.
    const auto disposed = agent(QStringLiteral("dispose"));
    if (!step("dispose", !disposed.isError(), disposed.error()))
        return 1;

    // The agent may not operate Kavo's own windows: the fixture application is shared for that.
    const auto selected = agent(QStringLiteral("selectSource"), {QJsonObject{{"sourceId", "Kavo Fixture"}}});
    if (!step("selectSource the fixture", !selected.isError(), selected.value().toObject().value("title").toString()))
        return 1;

    const auto outline = agent(QStringLiteral("readPage"));
    const QString text = outline.value().toString();
    if (!step("readPage", !outline.isError() && save(QStringLiteral("outline.txt"), text.toUtf8()), outline.error()))
        return 1;
    QString ref;
    for (const QString& line : text.split(u'\n')) {
        if (!line.contains(QStringLiteral("button \"Save\"")))
            continue;
        const qsizetype at = line.indexOf(QStringLiteral("ref_"));
        qsizetype end = at + 4;
        while (at >= 0 && end < line.size() && line[end].isDigit())
            ++end;
        if (at >= 0)
            ref = line.mid(at, end - at);
        break;
    }
    const int since = fixture.mark();
    const auto click = agent(QStringLiteral("pointer"), {QStringLiteral("left_click"), QJsonObject{{"type", "ref"}, {"ref", ref}}});
    const bool pressed = fixture.waitForLine(QStringLiteral("pressed save"), since, 10s).has_value();
    if (!step("pointer click on Save", !ref.isEmpty() && !click.isError() && pressed, ref))
        return 1;

    const auto still = agent(QStringLiteral("screenshot"));
    const QByteArray png = QByteArray::fromBase64(
        still.value().toObject().value("body").toObject().value("$bytes").toString().toLatin1());
    if (!step("screenshot", !still.isError() && !png.isEmpty() && save(QStringLiteral("agent-screenshot.png"), png),
              still.error()))
        return 1;

    ::kill(pid_t(m_program.processId()), SIGTERM);
    const bool ended = spinUntil([&] { return m_program.state() == QProcess::NotRunning; }, 30s);
    if (!step("kavo quit", ended && m_program.exitCode() == 0))
        return 1;
    std::printf("session: folder %s\n", qPrintable(m_folder));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const auto value = [&](const char* name) {
        const qsizetype at = arguments.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    const QString kavo = value("--kavo");
    if (kavo.isEmpty()) {
        std::fputs("usage: kavo_run_session --kavo PROGRAM [--out FOLDER]\n", stderr);
        return 64;
    }
    QString folder = value("--out");
    if (folder.isEmpty()) {
        QTemporaryDir made(QDir::temp().filePath(QStringLiteral("kavo-session-XXXXXX")));
        made.setAutoRemove(false);
        folder = made.path();
    }
    QDir().mkpath(folder);
    Session session(kavo, QDir(folder).absolutePath());
    return session.play();
}
