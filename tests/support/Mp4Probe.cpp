#include "support/Mp4Probe.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <memory>

namespace kavo::test {

namespace {

struct FormatClose {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

QString nameOr(const char* name)
{
    return name ? QString::fromUtf8(name) : QString();
}

double meanLuma(const AVFrame* frame)
{
    double sum = 0;
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x)
            sum += row[x];
    }
    return sum / (double(frame->width) * frame->height);
}

} // namespace

Mp4Probe Mp4Probe::read(const QString& path)
{
    Mp4Probe probe;
    AVFormatContext* rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return probe;
    std::unique_ptr<AVFormatContext, FormatClose> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return probe;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return probe;
    const AVStream* stream = format->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;
    probe.opened = true;
    probe.codec = nameOr(avcodec_get_name(parameters->codec_id));
    probe.profile = nameOr(avcodec_profile_name(parameters->codec_id, parameters->profile));
    probe.width = parameters->width;
    probe.height = parameters->height;
    probe.hasBFrames = parameters->video_delay;
    probe.primaries = nameOr(av_color_primaries_name(parameters->color_primaries));
    probe.transfer = nameOr(av_color_transfer_name(parameters->color_trc));
    probe.matrix = nameOr(av_color_space_name(parameters->color_space));
    probe.range = nameOr(av_color_range_name(parameters->color_range));
    if (format->duration != AV_NOPTS_VALUE)
        probe.duration = double(format->duration) / AV_TIME_BASE;

    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0
        || avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return probe;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    const double timeBase = av_q2d(stream->time_base);
    auto drain = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            if (probe.frameCount++ == 0)
                probe.firstFrameLuma = meanLuma(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // A file cut off mid-fragment ends in a read error: count what came before it.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            const double time = double(packet->pts) * timeBase;
            probe.packetTimes.push_back(time);
            if (packet->flags & AV_PKT_FLAG_KEY)
                probe.keyFrameTimes.push_back(time);
            if (avcodec_send_packet(codec.get(), packet.get()) == 0)
                drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(codec.get(), nullptr);
    drain();
    return probe;
}

} // namespace kavo::test
