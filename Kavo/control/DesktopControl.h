#pragma once

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/DesktopTelemetry.h"
#include "Kavo/control/IdentityDetector.h"
#include "Kavo/control/InputDriver.h"
#include "Kavo/control/OutlineSnapshot.h"
#include "Kavo/control/VisualOutline.h"
#include "Kavo/control/WindowResize.h"
#include "Kavo/platform/Cancellation.h"
#include "Kavo/platform/SerialQueue.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kavo {

class Accessibility;
class Clock;
class EventPoster;
class ScreenCapture;
class TextRecognizer;
class WindowControl;
class WindowServer;

// The one object through which the agent reads and operates the shared window of another
// application: bound to one window and the process that owns it. The agent's desktop methods
// come in through handle(), which raises the window for acting methods during a recording,
// traces the call when KAVO_CONTROL_LOG is set, runs the method under the control's lock and
// lets the application settle after an acting method.
//
// Threads. handle() blocks for seconds (pauses, reading retries, the input driver's waits):
// run() carries it out on the control's own worker and resumes the caller; the GUI thread
// calls handle() itself only for "currentUrl", which never waits. The lock guards every field
// below it; bringing the window forward and handing the front back run outside it. Every
// accessibility call goes through the accessibility service's own thread.
class DesktopControl {
public:
    struct Services {
        Accessibility& accessibility;
        WindowServer& windows;
        WindowControl& windowControl;
        EventPoster& events;
        ScreenCapture& capture;
        TextRecognizer& recognizer;
        Clock& clock;
    };

    struct Settings {
        // The service's web origin, for "currentUrl".
        std::function<QString()> webOrigin = [] { return QString(); };
        // The "visualOnlyApps" setting, read at every outline read; empty: the user settings.
        std::function<QStringList()> visualOnlyApps = {};
        // Where the trace lines go; empty: standard error.
        std::function<void(const QByteArray&)> trace = {};
        const IdentityDetector* identity = nullptr; // null: the user's own name
        InputDriver::Random random = {};
    };

    // The eight agent methods the control answers.
    static const QSet<QString>& methods();
    // Applications the agent may never operate: terminals, password managers, keyring and
    // settings tools, system monitors and Kavo itself, by Linux application id (lower case).
    static const QSet<QString>& denied();
    static bool isDenied(const QString& applicationID);

    // Whether the accessibility service trusts this process; never prompts.
    static bool available(Accessibility& accessibility);
    // Asks for accessibility to be turned on when it is not.
    static void requestPermission(Accessibility& accessibility);

    // Throws KavoError "local_method_forbidden: Accessibility permission is off", "Source
    // unavailable" or "local_method_forbidden: Kavo does not operate this app".
    DesktopControl(std::uint32_t windowID, Services services, Settings settings);
    DesktopControl(std::uint32_t windowID, Services services) : DesktopControl(windowID, services, Settings()) {}
    // Stops what the worker is doing (the driver's waits end) and waits for it.
    ~DesktopControl();
    DesktopControl(const DesktopControl&) = delete;
    DesktopControl& operator=(const DesktopControl&) = delete;

    qint32 pid() const { return m_pid; }
    const QString& bundle() const { return m_bundle; }
    std::uint32_t windowID() const { return m_windowID; }
    bool recording() const;

    // Enters recording mode with `start` as the time base of the telemetry, then brings the
    // window forward. Again while recording: the clock restarts, the sightings are cleared.
    void beginRecording(const QDateTime& start);
    // Leaves recording mode; gives the front back when the shared application still has it.
    // The recording's telemetry stays until the next beginRecording.
    void endRecording();

    // One desktop method, blocking: a string for "readPage", "pageText" and "currentUrl", else
    // null. Throws KavoError or the input driver's InputError unchanged.
    QJsonValue handle(const QString& method, const QJsonArray& args = {});
    // The same on the control's worker; resumes on the calling thread.
    QCoro::Task<QJsonValue> run(QString method, QJsonArray args);

    // Where the window lies in the recorded region; no region removes the placement.
    void place(const QRectF& window, const std::optional<QRectF>& region);
    // The four lists of a reply's meta, from the records so far.
    DesktopTelemetry telemetry() const;

    // The window sizing of a recording on the control's worker.
    QCoro::Task<WindowResize::Outcome> resize(QString preset, QList<WindowResize::ScreenFrame> screens);
    QCoro::Task<bool> restore(WindowResize undo);

    // Most identity sightings of one recording, and most pointer samples and actions kept
    // outside a recording.
    static constexpr int recordLimit = 2000;

private:
    struct Given {
        QString role;
        QString label;
    };
    struct Application {
        qint32 pid = 0;
        std::uint32_t window = 0;
    };

    // --- lifecycle (DesktopControl.cpp) ---
    std::optional<Application> frontmost();
    void bringForward();
    void trace(const QString& method, const QJsonArray& args);
    WindowResize::Services resizeServices();
    template <typename T>
    QCoro::Task<T> onWorker(std::function<T()> work);

    // --- methods (DesktopControlMethods.cpp); under the lock ---
    QJsonValue perform(const QString& method, const QJsonArray& args);
    void pointer(const QJsonArray& args);
    void formInput(const QJsonArray& args);
    void typeText(const QJsonArray& args);
    void scrollBy(const QJsonArray& args);
    OutlineSnapshot read();
    std::pair<OutlineTarget, QRectF> target(const QJsonValue& ref);
    std::optional<qint64> attributeInt(const AXElement& element, const QString& attribute);
    bool inSharedWindow(const AXElement& element);
    void keepRecordsBounded();

    const qint32 m_pid;
    const QString m_bundle;
    const std::uint32_t m_windowID;
    Services m_services;
    Settings m_settings;
    const Cancellation m_cancellation;
    const std::unique_ptr<AccessibilityOutline> m_reader;
    const VisualOutline m_visual;

    mutable std::mutex m_lock;
    std::unique_ptr<InputDriver> m_driver;
    std::optional<OutlineSnapshot> m_snapshot;
    std::optional<QSizeF> m_windowSize; // absent until an outline was read
    std::optional<Application> m_previous;
    bool m_recording = false;
    std::optional<QDateTime> m_recordingStarted;
    std::chrono::nanoseconds m_recordingStartedMonotonic {};
    QJsonArray m_sightings;
    std::optional<DesktopTelemetry::Placement> m_placement;
    // What the agent was last shown under each reference, so that a reference resolved in a
    // fresh reading still means the element the agent chose.
    std::map<QString, Given> m_given;

    // Last: it stops (and finishes what runs) before anything it uses goes.
    std::unique_ptr<SerialQueue> m_worker;
};

} // namespace kavo
