#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/DeviceKeychain.h"
#include "Kavo/model/FloatingBar.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/Spawn.h"
#include "Kavo/platform/SystemEvents.h"

#include <cstdio>

namespace kavo {

namespace {

// The argument after the first occurrence of the switch; nothing when it is the last one.
std::optional<QString> switchValue(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

const char* truth(bool value) { return value ? "true" : "false"; }

QCoro::Task<void> refreshThenShare(std::weak_ptr<const bool> alive, Studio* studio)
{
    if (alive.expired())
        co_return;
    co_await studio->refresh();
    if (alive.expired())
        co_return;
    co_await studio->autoShare();
}

void showBarAtStart(std::weak_ptr<const bool> alive, Studio* studio)
{
    if (!alive.expired())
        studio->bar().show();
}

} // namespace

QCoro::Task<void> Studio::start(QStringList arguments, SystemEvents* events)
{
    try {
        setRecent(m_journal.recover());
    } catch (...) {
        setStatus(QStringLiteral("Could not read local recording history. Your files remain in Movies/Kavo."));
    }

    // Taken as they stand: pairing checks the origin.
    if (const auto server = switchValue(arguments, QStringLiteral("--server")))
        m_server = *server;
    if (const auto code = switchValue(arguments, QStringLiteral("--code")))
        m_code = *code;

    std::exception_ptr loadFailure;
    try {
        identity = co_await DeviceKeychain::load(m_services.credentials, m_server);
    } catch (...) {
        loadFailure = std::current_exception();
        identity.reset();
    }
    setPaired(identity.has_value());
    if (loadFailure)
        setStatus(describe(loadFailure));
    else if (identity)
        setStatus(QStringLiteral("Computer paired. Select a source and approve a new recording."));

    const std::weak_ptr<const bool> alive = m_alive;
    m_capture->onFailure = [alive, this](QString text) {
        if (!alive.expired())
            spawn(&Studio::whileAlive<&Studio::disconnect, QString>, alive, this, std::move(text));
    };
    m_capture->onFailureError = [alive, this](std::exception_ptr error) {
        if (!alive.expired())
            diagnose(QStringLiteral("capture_failed"), error);
    };

    m_systemEvents = events;
    if (events) {
        for (auto signal : {&SystemEvents::willSleep, &SystemEvents::sessionResigned, &SystemEvents::screensDidSleep,
                            &SystemEvents::screenLocked})
            systemObservers.append(QObject::connect(events, signal, this, &Studio::systemEventHappened));
        systemObservers.append(QObject::connect(events, &SystemEvents::didWake, this, &Studio::systemResumed));
        // A sleep waits for a running recording to be saved while there is one to save.
        QObject::connect(this, &Studio::connectedChanged, this, &Studio::keepSleepDelayed);
        QObject::connect(this, &Studio::recordingChanged, this, &Studio::keepSleepDelayed);
    }

    spawn(&Studio::whileAlive<&Studio::applyRetention>, alive, this);
    spawn(&Studio::whileAlive<&Studio::checkForUpdate, bool>, alive, this, false);
    if (m_showHUD)
        QMetaObject::invokeMethod(this, [alive, this] { showBarAtStart(alive, this); }, Qt::QueuedConnection);
    if (m_services.screenCapture.preflightScreenCaptureAccess())
        spawn(&refreshThenShare, alive, this);
    if (arguments.contains(QStringLiteral("--pair")))
        spawn(&Studio::whileAlive<&Studio::runPairDiagnostic>, alive, this);

    if (events)
        systemObservers.append(QObject::connect(events, &SystemEvents::applicationActivated, this, [alive, this] {
            spawn(&Studio::whileAlive<&Studio::activated>, alive, this);
        }));
}

QCoro::Task<void> Studio::activated()
{
    if (m_connected || m_recording || m_busy || !m_services.screenCapture.preflightScreenCaptureAccess())
        co_return;
    co_await refresh();
    co_await autoShare();
}

QCoro::Task<void> Studio::runPairDiagnostic()
{
    const auto write = [this](const QString& text) {
        const QByteArray line = "kavo: " + text.toUtf8() + "\n";
        if (writeDiagnostic)
            writeDiagnostic(line);
        else
            std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    };
    write(QStringLiteral("screen recording %1 accessibility %2 control setting %3")
              .arg(QLatin1String(truth(m_services.screenCapture.preflightScreenCaptureAccess())),
                   QLatin1String(truth(m_services.desktopControls.available())), QLatin1String(truth(m_allowControl))));
    co_await refresh();
    if (m_selection.isEmpty()) {
        const auto source = defaultSource();
        setSelection(source ? source->id : QString());
    }
    write(QStringLiteral("sources %1 selected %2")
              .arg(m_sources.size())
              .arg(m_selection.isEmpty() ? QStringLiteral("none") : QStringLiteral("set")));
    co_await pair();
    write(QStringLiteral("connected %1: %2").arg(QLatin1String(truth(m_connected)), m_status));
}

} // namespace kavo
