#include "Kavo/model/Studio.h"

#include "Kavo/capture/MediaAsset.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/Spawn.h"

#include <cmath>

namespace kavo {

bool Studio::canRetry(const LocalCapture& capture) const
{
    if (m_busy || m_connected || m_recording)
        return false;
    return capture.canRetry(m_server, identity ? std::optional<QString>(identity->deviceId) : std::nullopt);
}

void Studio::retryUpload(const LocalCapture& capture)
{
    if (!canRetry(capture))
        return;
    setBusy(true);
    setUploading(true);
    retryTask = spawn(&Studio::retryWork, this, capture);
}

QCoro::Task<void> Studio::cancelUpload()
{
    if (!m_uploading)
        co_return;
    co_await disconnect(uploadCanceledMessage);
}

QCoro::Task<void> Studio::retryWork(LocalCapture capture, Cancellation cancellation)
{
    // The retry writes the manifest it was handed, never the current recording's.
    LocalCapture edited = capture;
    std::exception_ptr failure;
    try {
        if (!identity || !capture.canRetry(m_server, identity->deviceId))
            throw KavoError(QStringLiteral("Reconnect the computer account that created this capture."));
        endpoint = validatedEndpoint();
        const QJsonObject reply = co_await post(QStringLiteral("device/refresh"), refreshBody(identity->refreshToken),
                                                std::nullopt, std::nullopt, std::nullopt, cancellation);
        co_await remember(reply);
        cancellation.check();

        const QString file = m_journal.file(capture);
        double seconds = 0;
        try {
            seconds = co_await MediaAsset::duration(file);
        } catch (...) {
            seconds = 0;
        }
        if (!std::isfinite(seconds) || seconds <= 0)
            throw KavoError(QStringLiteral("Local capture is incomplete. Keep the file for recovery."));

        edited.stage = LocalCapture::Stage::uploading;
        m_journal.save(edited);
        setRecent(m_journal.load());

        co_await upload(file, capture);
        cancellation.check();
        co_await transferPost(QStringLiteral("desktop-upload/") + capture.id.toString(QUuid::WithoutBraces).toLower()
                                  + QStringLiteral("/publish"),
                              {}, std::nullopt, std::nullopt, cancellation);

        edited.stage = LocalCapture::Stage::uploaded;
        m_journal.save(edited);
        setRecent(m_journal.load());
        setStatus(QStringLiteral("Capture recovered. Ask your agent to render and export."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        diagnose(QStringLiteral("retry_upload_failed"), failure);
        edited.stage = LocalCapture::Stage::saved;
        try {
            m_journal.save(edited);
        } catch (...) {
        }
        try {
            setRecent(m_journal.load());
        } catch (...) {
            setRecent(m_recent);
        }
        setStatus(QStringLiteral("Upload did not finish. Local video saved. ") + describe(failure));
    }
    setBusy(false);
    setUploading(false);
    retryTask = {};
    token.reset();
}

} // namespace kavo
