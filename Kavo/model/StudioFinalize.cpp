// Every end of a recording: the capture stopped and validated, the window put back, and the
// manifest's stage written with the live capture's duration, size and overlay timeline.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"

namespace kavo {

void Studio::stage(LocalCapture::Stage stage)
{
    if (!current)
        return;
    LocalCapture copy = *current;
    copy.stage = stage;
    copy.durationMs = m_capture->durationMs() >= 1 ? std::optional<qint64>(m_capture->durationMs()) : std::nullopt;
    copy.width = m_capture->width();
    copy.height = m_capture->height();
    if (m_capture->region() && !m_capture->layers().samples.isEmpty())
        copy.layers = m_capture->layers();
    m_journal.save(copy);
    current = copy;
    setRecent(m_journal.load());
}

QCoro::Task<QString> Studio::finalize()
{
    timer.cancel();
    watchdog.cancel();
    std::exception_ptr firstWrite;
    try {
        stage(LocalCapture::Stage::finalizing);
    } catch (...) {
        firstWrite = std::current_exception();
    }

    std::exception_ptr failure;
    QString file;
    try {
        file = co_await m_capture->stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_await restoreWindow();
        setRecording(false);
        setSaved(file);
        setConsent(m_allowControl && m_connected);
        try {
            stage(LocalCapture::Stage::saved);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            failure = firstWrite;
        if (!failure)
            co_return file;
    }

    co_await restoreWindow();
    setRecording(false);
    setConsent(false);
    try {
        stage(LocalCapture::Stage::interrupted);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

} // namespace kavo
