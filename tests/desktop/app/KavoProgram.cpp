#include "KavoProgram.h"

#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "support/RunTask.h"

#include <QDir>
#include <QRegularExpression>

#include <csignal>
#include <cstdlib>

#include <xcb/xcb.h>

namespace kavo::test {

KavoHome::KavoHome()
{
    QDir(m_home.path()).mkpath(QStringLiteral(".config"));
}

QString KavoHome::library() const
{
    return QDir(m_home.path()).filePath(QStringLiteral("Movies/Kavo"));
}

QProcessEnvironment KavoHome::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

QString KavoProgram::executable()
{
    return QStringLiteral(KAVO_TEST_BINARY_DIR "/Kavo/kavo");
}

KavoProgram::KavoProgram(const KavoHome& home, QStringList arguments) : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(home.environment());
    m_process->setWorkingDirectory(home.path());
    // Read as it comes: a full pipe would stop the program at its next log line.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), [this] { collect(); });
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(), [this] { collect(); });
    m_process->start(executable(), arguments);
    m_process->waitForStarted(10'000);
}

KavoProgram::~KavoProgram()
{
    if (running()) {
        m_process->kill();
        m_process->waitForFinished(10'000);
    }
}

void KavoProgram::collect()
{
    m_out += m_process->readAllStandardOutput();
    m_err += m_process->readAllStandardError();
}

bool KavoProgram::waitForExit(std::chrono::milliseconds limit)
{
    const bool ended = spinUntil([this] { return !running(); }, limit);
    collect();
    return ended;
}

void KavoProgram::signal(int number)
{
    ::kill(pid_t(m_process->processId()), number);
}

QByteArray KavoProgram::standardOutput()
{
    QCoreApplication::processEvents();
    collect();
    return m_out;
}

QByteArray KavoProgram::standardError()
{
    QCoreApplication::processEvents();
    collect();
    return m_err;
}

bool KavoProgram::waitForError(const QByteArray& text, std::chrono::milliseconds limit)
{
    return spinUntil(
        [&] {
            collect();
            return m_err.contains(text);
        },
        limit);
}

KavoRun runKavo(const KavoHome& home, QStringList arguments, std::chrono::milliseconds limit)
{
    KavoProgram program(home, std::move(arguments));
    KavoRun run;
    if (program.waitForExit(limit))
        run.exitCode = program.crashed() ? -2 : program.exitCode();
    run.out = program.standardOutput();
    run.err = program.standardError();
    return run;
}

QString commandOutput(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::uint32_t xServerTime()
{
    // The server stamps the property change it tells of: the one way to ask it the time.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    std::uint32_t time = 0;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool told = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (told)
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        std::free(event);
        if (told)
            break;
    }
    xcb_disconnect(connection);
    return time;
}

QString activeWindowName()
{
    const QString root = commandOutput(QStringLiteral("xprop"), {"-root", "_NET_ACTIVE_WINDOW"});
    const auto match = QRegularExpression(QStringLiteral("window id # (0x[0-9a-f]+)")).match(root);
    if (!match.hasMatch())
        return {};
    const QString name = commandOutput(QStringLiteral("xprop"), {"-id", match.captured(1), "_NET_WM_NAME"});
    const auto named = QRegularExpression(QStringLiteral("= \"(.*)\"")).match(name);
    return named.hasMatch() ? named.captured(1) : QString();
}

std::optional<AXElement> namedElement(Accessibility& accessibility, const AXElement& from, const QString& name, int depth)
{
    for (const auto attribute : {ax::attribute::title, ax::attribute::description}) {
        const auto value = accessibility.copyAttributeValue(from, QString(attribute));
        if (value.ok() && value.value.string() == name)
            return from;
    }
    if (depth > 30)
        return std::nullopt;
    const auto children = accessibility.copyAttributeValue(from, QString(ax::attribute::children));
    const std::optional<QList<AXElement>> elements = children.ok() ? children.value.elements() : std::nullopt;
    if (!elements)
        return std::nullopt;
    for (const AXElement& child : *elements)
        if (auto found = namedElement(accessibility, child, name, depth + 1))
            return found;
    return std::nullopt;
}

std::optional<AXElement> activeApplication(Accessibility& accessibility)
{
    const std::optional<std::uint32_t> active = X11WindowControl().activeWindow();
    if (!active)
        return std::nullopt;
    const std::optional<WindowInfo> window = X11WindowServer().window(*active);
    if (!window || window->ownerPID <= 0)
        return std::nullopt;
    return accessibility.application(qint32(window->ownerPID));
}

} // namespace kavo::test
