#include "Kavo/model/Studio.h"

#include "Kavo/model/VideoFrame.h"
#include "Kavo/platform/ScreenCapture.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent>

#include <algorithm>

namespace kavo {

namespace {

constexpr double thumbnailSeconds = 0.5;

} // namespace

StreamConfiguration Studio::previewConfiguration(int width, int height)
{
    const double scale = std::max(double(width) / previewMaxWidth, 1.0);
    StreamConfiguration configuration;
    configuration.width = int(width / scale);
    configuration.height = int(height / scale);
    configuration.pixelFormat = PixelFormat::bgra;
    configuration.showsCursor = false;
    return configuration;
}

QCoro::Task<void> Studio::refreshPreview()
{
    co_await previewTask(QPointer<Studio>(this));
}

QCoro::Task<void> Studio::previewTask(QPointer<Studio> studio)
{
    if (!studio || studio->m_recording)
        co_return;
    const auto source = studio->selectedSource();
    if (!source)
        co_return;
    ScreenCapture& screenCapture = studio->m_services.screenCapture;
    QImage image;
    try {
        image = co_await screenCapture.screenshot(source->filter, previewConfiguration(source->width, source->height));
    } catch (...) {
    }
    // Another source may have been chosen meanwhile: its own still is on the way.
    if (!studio || studio->m_selection != source->id)
        co_return;
    if (image.isNull()) {
        // The picture stays as it was; the view stops waiting for one.
        studio->setPreviewFailed(true);
        co_return;
    }
    studio->setPreviewFailed(false);
    studio->setPreview(std::move(image));
}

QCoro::Task<void> Studio::thumbnail(LocalCapture capture)
{
    co_await thumbnailTask(QPointer<Studio>(this), std::move(capture));
}

QCoro::Task<void> Studio::thumbnailTask(QPointer<Studio> studio, LocalCapture capture)
{
    if (!studio || studio->m_thumbnails.contains(capture.id))
        co_return;
    if (capture.stage == LocalCapture::Stage::recording || capture.stage == LocalCapture::Stage::finalizing)
        co_return;
    const QString file = studio->m_journal.file(capture);
    if (!QFile::exists(file)) {
        // Nothing to show; the view need not wait for it.
        QSet<QUuid> failed = studio->m_failedThumbnails;
        failed.insert(capture.id);
        studio->setFailedThumbnails(std::move(failed));
        co_return;
    }
    // The future is named: GCC 12 destroys a capturing lambda that is a temporary of a co_await
    // expression twice.
    QFuture<QImage> decoding = QtConcurrent::run([file] { return VideoFrame::at(file, thumbnailSeconds, QSize(thumbnailMaxWidth, thumbnailMaxHeight)); });
    QImage image = co_await decoding;
    if (!studio)
        co_return;
    QSet<QUuid> failed = studio->m_failedThumbnails;
    if (image.isNull()) {
        // No entry: a later call tries again.
        failed.insert(capture.id);
        studio->setFailedThumbnails(std::move(failed));
        co_return;
    }
    if (failed.remove(capture.id))
        studio->setFailedThumbnails(std::move(failed));
    QHash<QUuid, QImage> thumbnails = studio->m_thumbnails;
    thumbnails.insert(capture.id, std::move(image));
    studio->setThumbnails(std::move(thumbnails));
}

} // namespace kavo
