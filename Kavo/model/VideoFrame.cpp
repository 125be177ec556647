#include "Kavo/model/VideoFrame.h"

#include <QFile>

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

// The frame's size scaled down, never up, to fit within the bounds, aspect ratio kept.
QSize fitted(int width, int height, int maxWidth, int maxHeight)
{
    const double scale = std::min({double(maxWidth) / width, double(maxHeight) / height, 1.0});
    return QSize(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
}

QImage toImage(const AVFrame* frame, QSize bounds)
{
    const QSize size = bounds.isValid() ? fitted(frame->width, frame->height, bounds.width(), bounds.height())
                                        : QSize(frame->width, frame->height);
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                        size.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    // The scaler's vector code writes up to a vector's width past the end of a row, so it
    // writes into a wider image with a spare row and the picture is cut out of it.
    QImage padded(size.width() + 16, size.height() + 1, QImage::Format_ARGB32);
    uint8_t* planes[4] = {padded.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(padded.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return padded.copy(0, 0, size.width(), size.height());
}

} // namespace

QImage VideoFrame::at(const QString& path, double seconds, QSize bounds)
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
                return toImage(chosen, bounds);
        }
        if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN)))
            break;
    }
    return haveChosen ? toImage(chosen, bounds) : QImage();
}


} // namespace kavo
