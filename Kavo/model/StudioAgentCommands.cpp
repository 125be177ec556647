// The agent's capture commands: recording, the source list and selection, and stills. Each
// runs inside the command loop, which posts the value or turns a thrown error into a failed
// command that ends the connection.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/control/DesktopControl.h"
#include "Kavo/model/VideoFrame.h"
#include "Kavo/platform/ScreenCapture.h"
#include "Kavo/platform/SystemError.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/task/Spawn.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QtConcurrent>

#include <cerrno>

namespace kavo {

namespace {

constexpr std::chrono::seconds recordingLimit{300};
constexpr qint64 uploadLimitBytes = 268'435'456;

// Ends the connection once an agent recording has run for the limit, unless cancelled first.
QCoro::Task<void> limitRecording(QPointer<Studio> studio, Clock* clock, Cancellation cancellation)
{
    co_await clock->sleep(recordingLimit, cancellation);
    if (cancellation.isCancelled() || !studio)
        co_return;
    co_await studio->disconnect(QStringLiteral("Five-minute limit reached. Local capture saved."));
}

QCoro::Task<void> markUploaded(Studio* studio)
{
    studio->stage(LocalCapture::Stage::uploaded);
    studio->setStatus(QStringLiteral("Uploaded. Ask your agent to render and export."));
    co_return;
}

QCoro::Task<void> clearDelivered(Studio* studio)
{
    studio->current.reset();
    studio->setSaved(std::nullopt);
    studio->timer.cancel();
    studio->setRecording(false);
    studio->setUploading(false);
    studio->windowReport.reset();
    studio->setStatus(QStringLiteral("Capture delivered. Still shared with your agent; press Stop sharing when you are done."));
    co_return;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    if (image.isNull())
        return png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        png.clear();
    return png;
}

QJsonObject imageValue(const QByteArray& png)
{
    return {{"body", QJsonObject {{"$bytes", QString::fromLatin1(png.toBase64())}}},
            {"contentType", "image/png"},
            {"redactionPassed", false}};
}

} // namespace

QCoro::Task<AgentOutcome> Studio::startRecordingCommand(AgentCommand command, QUuid generation)
{
    const std::optional<CaptureSource> selected = selectedSource();
    if (!selected)
        throw KavoError(QStringLiteral("Source unavailable"));
    if (!m_consent || current)
        throw KavoError(QStringLiteral("Approve a new recording in Kavo first."));

    const QJsonObject options = command.options();
    std::optional<QString> preset;
    if (const QJsonValue size = options.value(QStringLiteral("windowSize"));
        size.isString() && WindowSizing::presets().contains(size.toString()))
        preset = size.toString();
    std::optional<QUuid> named;
    if (const QJsonValue id = options.value(QStringLiteral("captureId")); id.isString())
        named = LocalCapture::parseId(id.toString());
    const QUuid id = named.value_or(QUuid::createUuid());

    // The library lists only readable manifests: an orphan video or a damaged manifest of the
    // same id is on disk all the same, and must not be overwritten either.
    const QList<LocalCapture> library = m_journal.load();
    const bool listed = std::any_of(library.begin(), library.end(), [&](const LocalCapture& c) { return c.id == id; });
    if (listed || m_journal.isTaken(id))
        throw KavoError(QStringLiteral("This capture already exists locally. It will not be overwritten."));

    if (!QDir().mkpath(m_journal.directory))
        throw SystemError(errno ? errno : EACCES, m_journal.directory);
    QFile::setPermissions(m_journal.directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const std::optional<QString> blocked = CaptureGuards::startBlocked(freeSpace(m_journal.directory)))
        throw KavoError(*blocked);

    LocalCapture manifest;
    manifest.id = id;
    manifest.createdAt = m_services.clock.now();
    manifest.stage = LocalCapture::Stage::recording;
    manifest.width = selected->width;
    manifest.height = selected->height;
    if (named) {
        manifest.serverOrigin = m_server;
        if (identity)
            manifest.deviceId = identity->deviceId;
    }
    m_journal.save(manifest);
    current = manifest;
    setSaved(std::nullopt);

    std::shared_ptr<DesktopControl> operated;
    if (controlReady()) {
        try {
            operated = desktopControl();
        } catch (...) {
        }
    }
    windowReport.reset();

    CaptureSource source = *selected;
    if (preset) {
        if (operated)
            operated->beginRecording(m_services.clock.now());
        source = co_await sizeWindow(source, *preset, operated, generation);
        // The re-listing after a resize suspends too: a teardown meanwhile found no capture to
        // end, so none may start now.
        if (loop.isCancelled() || !stillCurrent(generation)) {
            co_await restoreWindow();
            throw CancelledError();
        }
    }

    m_capture->setShowsCursor(!operated);
    if (operated)
        operated->beginRecording(m_services.clock.now());

    // No cancellation is passed: a teardown ends the first-frame wait by stopping the
    // capture, which fails the start with its own text rather than a bare cancellation.
    std::exception_ptr failed;
    try {
        co_await m_capture->start(source, m_journal.file(manifest));
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        co_await restoreWindow();
        std::rethrow_exception(failed);
    }

    if (!source.windowIDs.isEmpty() && operated) {
        if (const auto frame = AccessibilityOutline::bounds(m_services.windowServer, source.windowIDs.first()))
            operated->place(*frame, m_capture->region());
    }
    // A teardown during the start's listing found no capture running: this one must not go on
    // recording for nobody.
    co_await checkRecordingStarted(generation);

    setRecordingSource(source.title);
    setRecording(true);
    setStatus(QStringLiteral("Recording ") + source.title);
    watch(source, generation);
    timer = spawn(&limitRecording, QPointer<Studio>(this), &m_services.clock);
    co_return AgentOutcome {};
}

QCoro::Task<AgentOutcome> Studio::stopRecordingCommand(AgentCommand, QUuid generation)
{
    setStatus(QStringLiteral("Saving…"));
    if (control)
        control->endRecording();
    const QString file = co_await finalize();
    checkConnection(generation);

    const QFileInfo info(file);
    const qint64 size = info.exists() ? info.size() : 0;
    if (size < 1 || size > uploadLimitBytes)
        throw KavoError(QStringLiteral("Capture exceeds upload limit. Local file saved."));

    stage(LocalCapture::Stage::uploading);
    setUploading(true);
    setStatus(QStringLiteral("Uploading. Local video saved."));
    std::exception_ptr failed;
    try {
        if (!current)
            throw KavoError(QStringLiteral("Capture identity unavailable"));
        co_await upload(file, *current);
    } catch (...) {
        failed = std::current_exception();
    }
    setUploading(false);
    if (failed) {
        stage(LocalCapture::Stage::saved);
        std::rethrow_exception(failed);
    }

    AgentOutcome outcome;
    outcome.value = QJsonObject {{"body", "desktop_upload"},
                                 {"captureId", current ? LocalCapture::lowerText(current->id) : QString()},
                                 {"contentType", "video/mp4"},
                                 {"redactionPassed", false}};
    outcome.afterReply = [this] { return markUploaded(this); };
    co_return outcome;
}

QCoro::Task<AgentOutcome> Studio::listSourcesCommand(AgentCommand, QUuid)
{
    if (!m_recording)
        co_await refresh();
    QJsonArray items;
    for (const CaptureSource& source : m_sources) {
        items.append(QJsonObject {
            {"id", source.id},
            {"title", source.title},
            {"kind", source.id.startsWith(QLatin1String("display-")) ? "display" : "window"},
            {"width", source.width},
            {"height", source.height},
            {"selected", source.id == m_selection},
        });
    }
    AgentOutcome outcome;
    outcome.value = QJsonObject {{"sources", items},
                                 {"selected", m_selection.isEmpty() ? QJsonValue(QJsonValue::Null) : m_selection}};
    co_return outcome;
}

QCoro::Task<AgentOutcome> Studio::selectSourceCommand(AgentCommand command, QUuid)
{
    if (m_recording)
        throw KavoError(QStringLiteral("Cannot change the source while recording."));
    const QJsonValue named = command.options().value(QStringLiteral("sourceId"));
    const QString wanted = named.isString() ? named.toString() : QString();
    const auto byId = [&] {
        return std::find_if(m_sources.begin(), m_sources.end(), [&](const CaptureSource& s) { return s.id == wanted; });
    };
    if (m_sources.isEmpty() || byId() == m_sources.end())
        co_await refresh();

    std::optional<CaptureSource> chosen;
    if (const auto exact = byId(); exact != m_sources.end())
        chosen = *exact;
    else if (!wanted.isEmpty()) {
        for (const CaptureSource& source : m_sources) {
            if (source.title.contains(wanted, Qt::CaseInsensitive)) {
                chosen = source;
                break;
            }
        }
    }
    if (!chosen)
        throw KavoError(QStringLiteral("Source not found. Ask for the list again."));
    setSelection(chosen->id);
    qCInfo(kavoLog(), "agent selected source %s", qUtf8Printable(chosen->id));
    AgentOutcome outcome;
    outcome.value = QJsonObject {{"selected", chosen->id}, {"title", chosen->title}, {"width", chosen->width},
                                 {"height", chosen->height}};
    co_return outcome;
}

QCoro::Task<AgentOutcome> Studio::screenshotCommand(AgentCommand, QUuid, bool live)
{
    AgentOutcome outcome;
    if (live) {
        const std::optional<CaptureSource> source = selectedSource();
        if (!source)
            throw KavoError(QStringLiteral("Source unavailable"));
        StreamConfiguration configuration;
        configuration.width = source->width;
        configuration.height = source->height;
        configuration.showsCursor = false;
        const QImage image = co_await m_services.screenCapture.screenshot(source->filter, configuration);
        const QByteArray png = pngOf(image);
        if (png.isEmpty())
            throw KavoError(QStringLiteral("Screenshot unavailable"));
        outcome.value = imageValue(png);
        co_return outcome;
    }
    if (!m_saved)
        throw KavoError(QStringLiteral("Preview is available after recording stops."));
    const QString file = *m_saved;
    // Named: GCC 12 destroys a capturing lambda that is a temporary of a co_await twice.
    QFuture<QImage> decoding = QtConcurrent::run([file] { return VideoFrame::at(file, 0); });
    const QImage image = co_await decoding;
    const QByteArray png = pngOf(image);
    if (png.isEmpty())
        throw KavoError(QStringLiteral("Preview unavailable"));
    outcome.value = imageValue(png);
    co_return outcome;
}

QCoro::Task<AgentOutcome> Studio::disposeCommand(AgentCommand, QUuid)
{
    if (control)
        control->endRecording();
    if (m_recording)
        co_await finalize();
    AgentOutcome outcome;
    outcome.afterReply = [this] { return clearDelivered(this); };
    co_return outcome;
}

QCoro::Task<void> Studio::checkRecordingStarted(QUuid generation)
{
    bool current = m_consent;
    try {
        checkConnection(generation);
    } catch (const CancelledError&) {
        current = false;
    }
    if (current)
        co_return;
    // The capture runs for nobody: stop it here, or it would record on until a later stop.
    co_await restoreWindow();
    if (m_capture->stream()) {
        try {
            co_await finalize();
        } catch (...) {
        }
    }
    setRecording(false);
    setConsent(false);
    throw CancelledError();
}

} // namespace kavo
