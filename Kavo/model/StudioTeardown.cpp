#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/model/DesktopControls.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/platform/SystemEvents.h"

#include <cstdio>

namespace kavo {

namespace {

const QString systemEventMessage = QStringLiteral(
    "The computer went to sleep, locked or switched user. Recording stopped and any local capture was saved. "
    "Approve a new recording to continue.");

QCoro::Task<void> endForSystemEvent(std::weak_ptr<const bool> alive, Studio* studio)
{
    if (alive.expired())
        co_return;
    if (studio->connected() || studio->recording())
        co_await studio->disconnect(systemEventMessage);
}

} // namespace

QCoro::Task<void> Studio::disconnect(QString message)
{
    if (disconnecting)
        co_return;
    const QByteArray line = "kavo: disconnected: " + message.toUtf8() + "\n";
    if (writeStandardError)
        writeStandardError(line);
    else
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);

    disconnecting = true;
    m_teardownEnd.emplace();
    setBusy(true);
    reconnectTask.cancel();
    connectionGeneration = QUuid::createUuid();

    retryTask.cancel();
    co_await retryTask.join();
    manualTask.cancel();
    co_await manualTask.join();
    // Their clean-up clears busy; the teardown holds it to its end, so that no pairing,
    // link or share starts in the middle of it.
    if (!m_busy)
        setBusy(true);

    setManual(false);
    setConnected(false);
    setConsent(false);
    loop.cancel();
    timer.cancel();
    watchdog.cancel();
    refreshTask.cancel();
    // A device/refresh under way may already have rotated the credential at the service:
    // its answer is awaited and kept, or the saved credential would be refused next time.
    co_await m_refreshRequest.join();

    if (control)
        m_services.desktopControls.endRecording(*control);
    if (m_capture->stream()) {
        bool interrupted = false;
        try {
            co_await finalize();
        } catch (...) {
            interrupted = true;
        }
        if (interrupted)
            message += QStringLiteral(" Capture was interrupted; check Movies/Kavo.");
    }
    co_await restoreWindow();
    // The next connection's replies must not carry this recording's window report.
    windowReport.reset();

    if (current) {
        try {
            if (current->stage == LocalCapture::Stage::uploading)
                stage(LocalCapture::Stage::saved);
            if (current->stage == LocalCapture::Stage::recording || current->stage == LocalCapture::Stage::finalizing)
                stage(LocalCapture::Stage::interrupted);
        } catch (...) {
        }
    }
    setRecording(false);
    setUploading(false);

    if (token) {
        if (endpoint) {
            KavoNetwork::Request request{*endpoint, token, QStringLiteral("disconnect"), {}, {}, {}, {}, {}};
            // Its own task: cancelling the caller does not cut the request short.
            co_await spawn(&Studio::tellServiceDisconnect, this, std::move(request)).join();
        } else {
            qCWarning(kavoLog(), "disconnect not delivered: %s", "Not connected");
        }
    } else {
        qCInfo(kavoLog(), "disconnect skipped: no session token");
    }
    token.reset();
    current.reset();
    setStatus(message);
    spawn(&Studio::whileAlive<&Studio::checkForUpdate, bool>, lifetime(), this, false);

    setBusy(false);
    disconnecting = false;
    auto end = std::move(*m_teardownEnd);
    m_teardownEnd.reset();
    end.setValue();
}

QCoro::Task<void> Studio::tellServiceDisconnect(KavoNetwork::Request request)
{
    try {
        read(co_await KavoNetwork::send(std::move(request)));
        qCInfo(kavoLog(), "disconnect acknowledged by server");
    } catch (...) {
        qCWarning(kavoLog(), "disconnect not delivered: %s", qUtf8Printable(describe(std::current_exception())));
    }
}

QCoro::Task<void> Studio::disconnectAndWait(QString message)
{
    if (m_teardownEnd) {
        const SharedResult<void> end = *m_teardownEnd;
        co_await end.wait();
        co_return;
    }
    co_await disconnect(std::move(message));
}

QList<std::chrono::seconds> Studio::reconnectWaits()
{
    using std::chrono::seconds;
    return {seconds(2), seconds(5), seconds(10), seconds(20), seconds(30), seconds(60)};
}

void Studio::scheduleReconnect()
{
    reconnectTask.cancel();
    reconnectTask = spawn(&Studio::reconnectLoop, this, std::weak_ptr<const bool>(m_alive));
}

QCoro::Task<void> Studio::reconnectLoop(std::weak_ptr<const bool> alive, Cancellation cancellation)
{
    const QList<std::chrono::seconds> waits = reconnectWaits();
    int attempts = 1;
    std::chrono::seconds wait = waits.first();
    Clock& clock = m_services.clock;
    while (true) {
        co_await clock.sleep(wait, cancellation);
        if (alive.expired() || cancellation.isCancelled() || !m_paired || m_connected || m_recording)
            co_return;
        co_await autoShare();
        if (alive.expired() || m_connected)
            co_return;
        wait = waits.at(std::min<qsizetype>(attempts, waits.size() - 1));
        ++attempts;
    }
}

void Studio::systemEventHappened()
{
    spawn(&endForSystemEvent, std::weak_ptr<const bool>(m_alive), this);
}

void Studio::systemResumed()
{
    // The host clock stood still while the computer slept; the credential's expiry and the
    // back-off did not.
    if (m_connected)
        scheduleRefresh(connectionGeneration);
    if (reconnectTask && !reconnectTask.isFinished())
        scheduleReconnect();
    keepSleepDelayed();
}

void Studio::keepSleepDelayed()
{
    if (m_systemEvents)
        m_systemEvents->setSleepDelayed(m_connected || m_recording);
}

} // namespace kavo
