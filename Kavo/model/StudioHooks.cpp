// The entries that the command loop, the recording flows, the source list and the library
// own. Until those land they do the least that keeps pairing, the teardown and start-up
// whole: no poll loop, no window resize to undo, the sources as they are.
#include "Kavo/model/Studio.h"

#include "Kavo/capture/Capture.h"

namespace kavo {

QCoro::Task<void> Studio::poll(QUuid)
{
    co_return;
}

QCoro::Task<QString> Studio::finalize()
{
    timer.cancel();
    watchdog.cancel();
    std::exception_ptr heldBack;
    try {
        stage(LocalCapture::Stage::finalizing);
    } catch (...) {
        heldBack = std::current_exception();
    }
    QString file;
    std::exception_ptr stopFailure;
    try {
        file = co_await m_capture->stop();
    } catch (...) {
        stopFailure = std::current_exception();
    }
    co_await restoreWindow();
    setRecording(false);
    if (stopFailure) {
        setConsent(false);
        try {
            stage(LocalCapture::Stage::interrupted);
        } catch (...) {
        }
        std::rethrow_exception(stopFailure);
    }
    setSaved(file);
    setConsent(m_allowControl && m_connected);
    stage(LocalCapture::Stage::saved);
    if (heldBack)
        std::rethrow_exception(heldBack);
    co_return file;
}

void Studio::stage(LocalCapture::Stage stage)
{
    if (!current)
        return;
    LocalCapture copy = *current;
    copy.stage = stage;
    m_journal.save(copy);
    current = copy;
    setRecent(m_journal.load());
}

QCoro::Task<void> Studio::restoreWindow()
{
    co_return;
}

} // namespace kavo
