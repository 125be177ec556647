// A recording by hand: a capture id from the service under the paired account, the local
// recording until the user stops or the service's limit runs out, then finalize, upload and
// publish. No connection to the agent service is opened.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/Spawn.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonValue>

#include <cmath>

namespace kavo {

namespace {

const QString savingMessage = QStringLiteral("Saving…");
const QString notPairedMessage = QStringLiteral("Pair this computer with your agent first.");
const QString invalidCaptureMessage = QStringLiteral("Invalid capture response");
const QString takenMessage = QStringLiteral("This capture already exists locally. It will not be overwritten.");
const QString uploadingMessage = QStringLiteral("Uploading. Local video saved.");
const QString uploadedMessage = QStringLiteral("Uploaded. Ask your agent to render it, or open your Kavo library.");
const QString uploadFailedMessage = QStringLiteral("Upload did not finish. Local video saved; use Retry upload. ");

// Every missing folder of the path is made owner-only.
void makeLibraryFolder(const QString& directory)
{
    // Walked up by name: a QDir cannot step up from a folder that does not exist.
    QStringList missing;
    QString folder = QDir::cleanPath(QDir(directory).absolutePath());
    while (!QFileInfo(folder).isDir()) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path) && !QDir(path).exists())
            throw KavoError(QStringLiteral("Could not create the folder ") + path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

QCoro::Task<void> limitTask(std::weak_ptr<const bool> alive, Studio* studio, std::chrono::milliseconds limit,
                            Cancellation cancellation)
{
    if (alive.expired())
        co_return;
    Clock& clock = studio->services().clock;
    co_await clock.sleep(limit, cancellation);
    if (alive.expired() || cancellation.isCancelled())
        co_return;
    if (studio->manual())
        co_await studio->stopManual(Studio::limitReachedMessage);
    else
        co_await studio->disconnect(Studio::limitReachedMessage);
}

bool cancelled(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::chrono::milliseconds Studio::manualLimit(const QJsonObject& begin)
{
    const QJsonValue value = begin.value(QStringLiteral("captureMs"));
    if (value.isDouble()) {
        const double ms = value.toDouble();
        // Integers only, within what a double holds exactly; no other bounds.
        if (std::isfinite(ms) && std::trunc(ms) == ms && std::abs(ms) <= 9007199254740992.0)
            return std::chrono::milliseconds(qint64(ms));
    }
    return defaultManualLimit;
}

void Studio::checkManualStart(const QUuid& generation) const
{
    if (disconnecting || connectionGeneration != generation)
        throw CancelledError();
}

QCoro::Task<void> Studio::recordNow()
{
    // An upload of an earlier recording by hand still works on current: a second recording
    // now would be stamped with its outcome.
    if (m_busy || m_connected || m_recording || m_manual || m_uploading || disconnecting
        || (manualTask && !manualTask.isFinished()) || !m_paired)
        co_return;
    const std::optional<CaptureSource> source = selectedSource();
    if (!source)
        co_return;
    setConsent(true);
    setBusy(true);
    co_await startManual(*source, connectionGeneration);
}

QCoro::Task<void> Studio::startManual(CaptureSource source, QUuid generation)
{
    std::exception_ptr failure;
    try {
        endpoint = validatedEndpoint();
        if (!identity)
            throw KavoError(notPairedMessage);
        const QJsonObject refreshed = co_await post(QStringLiteral("device/refresh"), refreshBody(identity->refreshToken));
        checkManualStart(generation);
        co_await remember(refreshed);
        checkManualStart(generation);
        QJsonObject request;
        request.insert(QStringLiteral("requestId"), LocalCapture::lowerText(QUuid::createUuid()));
        const QJsonObject begin = co_await post(QStringLiteral("desktop-recording/begin"), request);
        checkManualStart(generation);
        const std::optional<QUuid> id = LocalCapture::parseId(begin.value(QStringLiteral("id")).toString());
        if (!id)
            throw KavoError(invalidCaptureMessage);
        // Not only readable manifests: an orphan video or a damaged manifest of the id counts.
        if (m_journal.isTaken(*id))
            throw KavoError(takenMessage);
        makeLibraryFolder(m_journal.directory);
        if (const std::optional<QString> blocked = CaptureGuards::startBlocked(freeSpace(m_journal.directory)))
            throw KavoError(*blocked);

        LocalCapture made;
        made.id = *id;
        made.createdAt = m_services.clock.now();
        made.stage = LocalCapture::Stage::recording;
        made.width = source.width;
        made.height = source.height;
        made.serverOrigin = m_server;
        made.deviceId = identity->deviceId;
        m_journal.save(made);
        current = made;
        setSaved(std::nullopt);

        co_await m_capture->start(source, m_journal.file(made));
        if (disconnecting || connectionGeneration != generation) {
            // A teardown ran during the start and found no capture yet: this one is stopped
            // and kept, never left running unseen.
            current = made;
            try {
                co_await finalize();
            } catch (...) {
            }
            throw CancelledError();
        }

        connectionGeneration = QUuid::createUuid();
        setManual(true);
        setRecordingSource(source.title);
        setRecording(true);
        setStatus(QStringLiteral("Recording ") + source.title + QStringLiteral(". Press Stop when done."));
        watch(source, connectionGeneration);
        timer = spawn(&limitTask, lifetime(), this, manualLimit(begin));
        setBusy(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // A teardown in between owns the status and the busy flag.
    const bool tornDown = disconnecting || connectionGeneration != generation;
    if (!tornDown || !cancelled(failure))
        diagnose(QStringLiteral("manual_start_failed"), failure);
    if (current && current->stage == LocalCapture::Stage::recording) {
        try {
            stage(LocalCapture::Stage::interrupted);
        } catch (...) {
        }
    }
    current.reset();
    setConsent(false);
    token.reset();
    if (!tornDown)
        setStatus(describe(failure));
    if (!disconnecting)
        setBusy(false);
}

QCoro::Task<void> Studio::stop(std::optional<QString> message)
{
    if (m_manual)
        co_await stopManual(std::move(message));
    else
        co_await disconnect(message.value_or(disconnectedMessage));
}

QCoro::Task<void> Studio::stopManual(std::optional<QString> message)
{
    if (!m_manual || manualTask)
        co_return;
    // Ends the recording's watchdog.
    connectionGeneration = QUuid::createUuid();
    manualTask = spawn(&Studio::finishManual, this, message.value_or(savingMessage));
    co_await manualTask.join();
    manualTask = {};
}

QCoro::Task<void> Studio::finishManual(QString message, Cancellation cancellation)
{
    try {
        setStatus(message);
        const QString file = co_await finalize();
        stage(LocalCapture::Stage::uploading);
        setUploading(true);
        setStatus(uploadingMessage);
        if (!current)
            throw KavoError(QStringLiteral("Capture identity unavailable"));
        const LocalCapture capture = *current;
        co_await upload(file, capture);
        cancellation.check();
        co_await transferPost(QStringLiteral("desktop-upload/") + LocalCapture::lowerText(capture.id)
                                  + QStringLiteral("/publish"),
                              {}, {}, {}, cancellation);
        stage(LocalCapture::Stage::uploaded);
        setStatus(uploadedMessage);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        diagnose(QStringLiteral("manual_stop_failed"), failure);
        try {
            if (current && current->stage == LocalCapture::Stage::uploading)
                stage(LocalCapture::Stage::saved);
            if (current
                && (current->stage == LocalCapture::Stage::recording || current->stage == LocalCapture::Stage::finalizing))
                stage(LocalCapture::Stage::interrupted);
        } catch (...) {
        }
        setStatus(uploadFailedMessage + describe(failure));
    }
    setManual(false);
    setRecording(false);
    setUploading(false);
    current.reset();
    setConsent(false);
    token.reset();
}

} // namespace kavo
