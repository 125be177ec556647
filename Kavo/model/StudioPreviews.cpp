#include "Kavo/model/Studio.h"

#include "Kavo/platform/ScreenCapture.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

constexpr double thumbnailSeconds = 0.5;

// The frame's size scaled down, never up, to fit within the bounds, aspect ratio kept.
QSize fitted(int width, int height, int maxWidth, int maxHeight)
{
    const double scale = std::min({double(maxWidth) / width, double(maxHeight) / height, 1.0});
    return QSize(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
}

QImage toImage(const AVFrame* frame)
{
    const QSize size = fitted(frame->width, frame->height, Studio::thumbnailMaxWidth, Studio::thumbnailMaxHeight);
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                        size.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    QImage image(size, QImage::Format_ARGB32);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return image;
}

// The frame shown at the given time: the last one that starts at or before it, else the first
// after it. A null image when the file holds no decodable video.
QImage frameAt(const QString& path, double seconds)
{
    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0)
        return {};
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* chosen = av_frame_alloc();
    struct Closer {
        AVFormatContext*& format;
        AVCodecContext*& codec;
        AVPacket*& packet;
        AVFrame*& frame;
        AVFrame*& chosen;
        ~Closer()
        {
            av_frame_free(&chosen);
            av_frame_free(&frame);
            av_packet_free(&packet);
            avcodec_free_context(&codec);
            avformat_close_input(&format);
        }
    } closer{format, codec, packet, frame, chosen};
    if (!packet || !frame || !chosen || avformat_find_stream_info(format, nullptr) < 0)
        return {};
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    const AVStream* stream = format->streams[index];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
        return {};
    const auto target = int64_t(seconds / av_q2d(stream->time_base));
    av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD);

    bool haveChosen = false;
    bool draining = false;
    while (true) {
        if (!draining) {
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                draining = true;
                avcodec_send_packet(codec, nullptr);
            } else {
                if (packet->stream_index == index)
                    avcodec_send_packet(codec, packet);
                av_packet_unref(packet);
            }
        }
        int received = 0;
        while ((received = avcodec_receive_frame(codec, frame)) == 0) {
            const int64_t time = frame->best_effort_timestamp;
            const bool after = time != AV_NOPTS_VALUE && time > target;
            if (!after || !haveChosen) {
                av_frame_unref(chosen);
                av_frame_move_ref(chosen, frame);
                haveChosen = true;
            }
            av_frame_unref(frame);
            if (after)
                return toImage(chosen);
        }
        if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN)))
            break;
    }
    return haveChosen ? toImage(chosen) : QImage();
}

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
    QFuture<QImage> decoding = QtConcurrent::run([file] { return frameAt(file, thumbnailSeconds); });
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
