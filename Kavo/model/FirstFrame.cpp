#include "Kavo/model/FirstFrame.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace kavo {

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecCloser {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

QImage converted(const AVFrame* frame)
{
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                        frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    QImage image(frame->width, frame->height, QImage::Format_ARGB32);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return image;
}

} // namespace

QImage FirstFrame::of(const QString& path)
{
    AVFormatContext* opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0)
        return {};
    const std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return {};
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return {};
    const std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    const std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!codec || !packet || !frame
        || avcodec_parameters_to_context(codec.get(), format->streams[index]->codecpar) < 0
        || avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return {};
    bool draining = false;
    for (;;) {
        if (!draining) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                if (packet->stream_index == index)
                    avcodec_send_packet(codec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0)
            return converted(frame.get());
        if (received != AVERROR(EAGAIN))
            return {};
    }
}

} // namespace kavo
