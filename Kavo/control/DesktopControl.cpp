#include "Kavo/control/DesktopControl.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/control/OutlineText.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/Accessibility.h"
#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/Clock.h"
#include "Kavo/platform/ResumeOn.h"
#include "Kavo/platform/WindowControl.h"
#include "Kavo/platform/WindowServer.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>

namespace kavo {

namespace {

using namespace std::chrono_literals;

constexpr auto raisePause = 250ms;
constexpr auto settlePause = 600ms;

const QString permissionOff = QStringLiteral("local_method_forbidden: Accessibility permission is off");
const QString sourceUnavailable = QStringLiteral("Source unavailable");
const QString deniedApp = QStringLiteral("local_method_forbidden: Kavo does not operate this app");

bool isActing(const QString& method)
{
    static const QSet<QString> acting {QStringLiteral("pointer"), QStringLiteral("formInput"),
                                       QStringLiteral("typeText"), QStringLiteral("pressKey"),
                                       QStringLiteral("scrollBy")};
    return acting.contains(method);
}

// The owner of the window, before anything else is made: a closed window or one without an
// owner is no source.
qint32 ownerOf(WindowServer& windows, std::uint32_t windowID)
{
    const std::optional<WindowInfo> window = windows.window(windowID);
    if (!window || window->ownerPID <= 0 || window->ownerPID > std::numeric_limits<qint32>::max())
        throw KavoError(sourceUnavailable);
    return qint32(window->ownerPID);
}

// The checks of construction in their order: permission, window, deny-list.
qint32 checkedOwner(Accessibility& accessibility, WindowServer& windows, std::uint32_t windowID)
{
    if (!AccessibilityOutline::trusted(accessibility))
        throw KavoError(permissionOff);
    return ownerOf(windows, windowID);
}

QString applicationOf(WindowControl& control, std::uint32_t windowID)
{
    const QString id = control.applicationID(windowID);
    if (id.isEmpty())
        return QStringLiteral("unknown");
    if (DesktopControl::isDenied(id))
        throw KavoError(deniedApp);
    return id;
}

// Waits on the calling coroutine's thread for work done on a serial queue.
template <typename T>
struct QueueAwaiter {
    SerialQueue& queue;
    std::function<T()> work;
    std::optional<T> result {};
    std::exception_ptr error {};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QThread* thread = QThread::currentThread();
        queue.async([this, handle, thread] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            resumeOn(thread, handle);
        });
    }
    T await_resume()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
};

} // namespace

const QSet<QString>& DesktopControl::methods()
{
    static const QSet<QString> names {
        QStringLiteral("readPage"), QStringLiteral("pageText"), QStringLiteral("pointer"),
        QStringLiteral("formInput"), QStringLiteral("typeText"), QStringLiteral("pressKey"),
        QStringLiteral("scrollBy"), QStringLiteral("redactSensitiveText"),
    };
    return names;
}

const QSet<QString>& DesktopControl::denied()
{
    // Desktop-file ids where the application has one, else the window class it is known by;
    // both kinds, since which one a window yields depends on how it was started.
    static const QSet<QString> ids = [] {
        QSet<QString> list {
            // terminal emulators
            QStringLiteral("org.gnome.terminal"), QStringLiteral("gnome-terminal"), QStringLiteral("gnome-terminal-server"),
            QStringLiteral("org.gnome.console"), QStringLiteral("kgx"), QStringLiteral("org.kde.konsole"),
            QStringLiteral("konsole"), QStringLiteral("xterm"), QStringLiteral("uxterm"),
            QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("alacritty"), QStringLiteral("org.alacritty"),
            QStringLiteral("dev.warp.warp"), QStringLiteral("warp"), QStringLiteral("kitty"),
            QStringLiteral("org.wezfurlong.wezterm"), QStringLiteral("com.gexperts.tilix"),
            QStringLiteral("terminator"), QStringLiteral("xfce4-terminal"), QStringLiteral("lxterminal"),
            QStringLiteral("org.codeberg.dnkl.foot"), QStringLiteral("foot"),
            // password managers
            QStringLiteral("1password"), QStringLiteral("com.1password.1password"), QStringLiteral("bitwarden"),
            QStringLiteral("com.bitwarden.desktop"), QStringLiteral("org.keepassxc.keepassxc"),
            QStringLiteral("keepassxc"), QStringLiteral("org.gnome.world.secrets"),
            // keyring and settings tools
            QStringLiteral("org.gnome.seahorse.application"), QStringLiteral("seahorse"),
            QStringLiteral("org.kde.kwalletmanager5"), QStringLiteral("kwalletmanager5"),
            QStringLiteral("org.gnome.settings"), QStringLiteral("gnome-control-center"),
            QStringLiteral("systemsettings"), QStringLiteral("org.kde.systemsettings"),
            QStringLiteral("xfce-settings-manager"),
            // system monitors
            QStringLiteral("org.gnome.systemmonitor"), QStringLiteral("gnome-system-monitor"),
            QStringLiteral("org.kde.plasma-systemmonitor"), QStringLiteral("org.kde.ksysguard"),
            QStringLiteral("xfce4-taskmanager"),
        };
        list.insert(QString::fromLatin1(AppInfo::id).toLower());
        return list;
    }();
    return ids;
}

bool DesktopControl::isDenied(const QString& applicationID) { return denied().contains(applicationID.toLower()); }

bool DesktopControl::available(Accessibility& accessibility) { return AccessibilityOutline::trusted(accessibility); }

void DesktopControl::requestPermission(Accessibility& accessibility) { accessibility.requestTrust(); }

DesktopControl::DesktopControl(std::uint32_t windowID, Services services, Settings settings)
    : m_pid(checkedOwner(services.accessibility, services.windows, windowID)),
      m_bundle(applicationOf(services.windowControl, windowID)),
      m_windowID(windowID),
      m_services(services),
      m_settings(std::move(settings)),
      m_cancellation(Cancellation::create()),
      m_reader(std::make_unique<AccessibilityOutline>(
          services.accessibility, services.windows, m_pid, windowID,
          m_settings.identity ? *m_settings.identity : IdentityDetector::user())),
      m_visual(services.capture, services.recognizer, services.accessibility,
               m_settings.identity ? *m_settings.identity : IdentityDetector::user()),
      m_worker(std::make_unique<SerialQueue>(QStringLiteral("desktop control")))
{
    m_reader->enableFullTree();
    m_driver = std::make_unique<InputDriver>(
        *m_reader, InputDriver::Services {services.accessibility, services.windows, services.events, services.clock,
                                          m_settings.random},
        services.clock.now(), m_cancellation);
}

DesktopControl::~DesktopControl()
{
    m_cancellation.cancel();
    m_worker.reset();
}

bool DesktopControl::recording() const
{
    std::lock_guard lock(m_lock);
    return m_recording;
}

void DesktopControl::beginRecording(const QDateTime& start)
{
    {
        std::lock_guard lock(m_lock);
        m_driver = std::make_unique<InputDriver>(
            *m_reader,
            InputDriver::Services {m_services.accessibility, m_services.windows, m_services.events, m_services.clock,
                                   m_settings.random},
            start, m_cancellation);
        m_recording = true;
        m_recordingStarted = start;
        const qint64 ago = std::max<qint64>(0, start.msecsTo(m_services.clock.now()));
        m_recordingStartedMonotonic = m_services.clock.monotonic() - std::chrono::milliseconds(ago);
        m_sightings = {};
        m_placement.reset();
    }
    bringForward();
}

void DesktopControl::endRecording()
{
    std::optional<Application> taken;
    {
        std::lock_guard lock(m_lock);
        m_recording = false;
        taken.swap(m_previous);
    }
    if (!taken)
        return;
    // Only while the shared application still has the front: a switch the user made
    // meanwhile stands.
    const auto front = frontmost();
    if (!front || front->pid != m_pid)
        return;
    const AXElement app = m_services.accessibility.application(taken->pid);
    if (m_services.accessibility.setAttributeValue(app, ax::attribute::frontmost, AXValue(true)) != AXError::success)
        m_services.windowControl.activate(taken->window);
}

std::optional<DesktopControl::Application> DesktopControl::frontmost()
{
    const std::optional<std::uint32_t> active = m_services.windowControl.activeWindow();
    if (!active)
        return std::nullopt;
    const std::optional<WindowInfo> window = m_services.windows.window(*active);
    if (!window || window->ownerPID <= 0)
        return std::nullopt;
    return Application {qint32(window->ownerPID), *active};
}

void DesktopControl::bringForward()
{
    {
        std::lock_guard lock(m_lock);
        if (!m_recording)
            return;
    }
    // The application runs as long as its window is there.
    if (!m_services.windows.window(m_windowID))
        return;
    // Read before the window is raised: making it main activates it here, so the application
    // in front afterwards would already be the shared one.
    const std::optional<Application> front = frontmost();
    if (const std::optional<AXElement> window = m_reader->window()) {
        m_services.accessibility.performAction(*window, QStringLiteral("AXRaise"));
        m_services.accessibility.setAttributeValue(*window, ax::attribute::main, AXValue(true));
    }
    if (front && front->pid == m_pid)
        return;
    if (front && front->pid != qint32(QCoreApplication::applicationPid())) {
        std::lock_guard lock(m_lock);
        if (!m_previous)
            m_previous = front;
    }
    const AXElement app = m_services.accessibility.application(m_pid);
    if (m_services.accessibility.setAttributeValue(app, ax::attribute::frontmost, AXValue(true)) != AXError::success)
        m_services.windowControl.activate(m_windowID);
    m_services.clock.sleepBlocking(raisePause);
}

void DesktopControl::trace(const QString& method, const QJsonArray& args)
{
    QString ref;
    if (method == QStringLiteral("typeText")) {
        // What is typed may be a secret: only how much of it.
        const QJsonValue text = args.isEmpty() ? QJsonValue() : args.at(0);
        ref = QStringLiteral("chars=%1").arg(text.isString() ? OutlineText::length(text.toString()) : 0);
    } else if (args.size() >= 2 && args.at(1).isObject() && args.at(1).toObject().value(QStringLiteral("ref")).isString()) {
        ref = args.at(1).toObject().value(QStringLiteral("ref")).toString();
    } else if (!args.isEmpty() && args.at(0).isString()) {
        ref = args.at(0).toString();
    }
    QString label;
    bool visual = false;
    {
        std::lock_guard lock(m_lock);
        if (m_snapshot) {
            const auto found = m_snapshot->targets.find(ref);
            if (found != m_snapshot->targets.end()) {
                label = found->second.label;
                visual = found->second.visual;
            }
        }
    }
    QString front = QStringLiteral("?");
    if (const std::optional<Application> app = frontmost()) {
        const QString id = m_services.windowControl.applicationID(app->window);
        if (!id.isEmpty())
            front = id;
    }
    const QByteArray line = QStringLiteral("kavo control %1 %2 %3 visual=%4 front=%5\n")
                                .arg(method, ref, label, visual ? QStringLiteral("true") : QStringLiteral("false"), front)
                                .toUtf8();
    if (m_settings.trace)
        m_settings.trace(line);
    else
        std::fputs(line.constData(), stderr);
}

QJsonValue DesktopControl::handle(const QString& method, const QJsonArray& args)
{
    const bool acting = isActing(method);
    if (acting)
        bringForward();
    if (qEnvironmentVariableIsSet("KAVO_CONTROL_LOG"))
        trace(method, args);
    QJsonValue value;
    {
        std::lock_guard lock(m_lock);
        value = perform(method, args);
    }
    if (acting)
        m_services.clock.sleepBlocking(settlePause);
    return value;
}

template <typename T>
QCoro::Task<T> DesktopControl::onWorker(std::function<T()> work)
{
    // A named awaiter: GCC 12 destroys a braced temporary of a co_await twice.
    QueueAwaiter<T> awaiter {*m_worker, std::move(work)};
    co_return co_await awaiter;
}

QCoro::Task<QJsonValue> DesktopControl::run(QString method, QJsonArray args)
{
    return onWorker<QJsonValue>([this, method = std::move(method), args = std::move(args)] { return handle(method, args); });
}

WindowResize::Services DesktopControl::resizeServices()
{
    return {m_services.accessibility, m_services.windows, m_services.windowControl, m_services.clock};
}

QCoro::Task<WindowResize::Outcome> DesktopControl::resize(QString preset, QList<WindowResize::ScreenFrame> screens)
{
    return onWorker<WindowResize::Outcome>([this, preset = std::move(preset), screens = std::move(screens)] {
        return WindowResize::apply(preset, m_windowID, m_pid, screens, resizeServices());
    });
}

QCoro::Task<bool> DesktopControl::restore(WindowResize undo)
{
    return onWorker<bool>([this, undo = std::move(undo)] { return undo.restore(resizeServices()); });
}

void DesktopControl::place(const QRectF& window, const std::optional<QRectF>& region)
{
    std::lock_guard lock(m_lock);
    if (!region)
        m_placement.reset();
    else
        m_placement = DesktopTelemetry::Placement {window.topLeft() - region->topLeft(), region->size(), window.size()};
}

DesktopTelemetry DesktopControl::telemetry() const
{
    std::lock_guard lock(m_lock);
    return DesktopTelemetry::from({m_driver->telemetry(), m_driver->timeline(), m_sightings, m_windowSize, m_placement});
}

} // namespace kavo
