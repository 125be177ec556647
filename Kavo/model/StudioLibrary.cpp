#include "Kavo/model/Studio.h"

#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/Error.h"
#include "Kavo/platform/Workspace.h"

#include <QFile>

namespace kavo {

namespace {

const QString removeFailed = QStringLiteral("Could not remove the local copy. ");

bool busyStage(LocalCapture::Stage stage)
{
    return stage == LocalCapture::Stage::recording || stage == LocalCapture::Stage::finalizing
        || stage == LocalCapture::Stage::uploading;
}

} // namespace

bool Studio::canManageLocal(const LocalCapture& capture) const
{
    if (m_busy || m_uploading)
        return false;
    if (current && current->id == capture.id)
        return false;
    return !busyStage(capture.stage);
}

void Studio::playLocal(const LocalCapture& capture)
{
    if (!canManageLocal(capture))
        return;
    if (!m_services.workspace || !m_services.workspace->open(m_journal.file(capture)))
        setStatus(QStringLiteral("Could not open the local video. Use Show in the file manager to inspect it."));
}

QCoro::Task<void> Studio::revealLocal(LocalCapture capture)
{
    if (!canManageLocal(capture) || !m_services.workspace)
        co_return;
    co_await m_services.workspace->reveal(m_journal.file(capture));
}

QCoro::Task<bool> Studio::recycleVideo(QString file)
{
    if (!QFile::exists(file))
        co_return false;
    if (!m_services.workspace)
        throw Error(QStringLiteral("Kavo.Workspace"), 0, QStringLiteral("The Trash is not available."));
    co_await m_services.workspace->recycle(file);
    co_return true;
}

QCoro::Task<void> Studio::deleteLocal(LocalCapture capture)
{
    if (!canManageLocal(capture))
        co_return;
    setBusy(true);
    const QString file = m_journal.file(capture);
    try {
        co_await recycleVideo(file);
    } catch (const std::exception& error) {
        setStatus(removeFailed + describe(error));
        setBusy(false);
        co_return;
    }
    try {
        m_journal.removeManifest(capture);
        setRecent(m_journal.load());
    } catch (const std::exception& error) {
        setStatus(removeFailed + describe(error));
        setBusy(false);
        co_return;
    }
    if (m_saved == file)
        setSaved(std::nullopt);
    setStatus(QStringLiteral("Local copy moved to Trash. Cloud recordings are unchanged."));
    setBusy(false);
}

QCoro::Task<void> Studio::applyRetention()
{
    if (!m_autoTrashUploaded || m_busy || m_recording)
        co_return;
    const QList<LocalCapture> expired = CaptureJournal::expired(m_recent, m_services.clock.now());
    for (const LocalCapture& capture : expired) {
        if (current && current->id == capture.id)
            continue;
        try {
            co_await recycleVideo(m_journal.file(capture));
        } catch (...) {
            // The manifest stays, so the next start-up tries again.
            continue;
        }
        try {
            m_journal.removeManifest(capture);
        } catch (...) {
        }
    }
    try {
        setRecent(m_journal.load());
    } catch (...) {
    }
}

} // namespace kavo
