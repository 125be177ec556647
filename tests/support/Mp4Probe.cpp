#include "support/Mp4Probe.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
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
            if (probe.frameCount++ == 0) {
                probe.firstFrameLuma = meanLuma(frame.get());
                probe.firstFrameLumaPlane = QImage(frame->data[0], frame->width, frame->height, frame->linesize[0],
                                                   QImage::Format_Grayscale8)
                                                .copy();
            }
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

double Mp4Probe::longestKeyFrameGap() const
{
    double longest = 0;
    for (size_t i = 0; i < keyFrameTimes.size(); ++i)
        longest = std::max(longest, (i + 1 < keyFrameTimes.size() ? keyFrameTimes[i + 1] : duration) - keyFrameTimes[i]);
    return longest;
}

double Mp4Probe::shortestKeyFrameGap() const
{
    if (keyFrameTimes.size() < 2)
        return 0;
    double shortest = keyFrameTimes[1] - keyFrameTimes[0];
    for (size_t i = 1; i + 1 < keyFrameTimes.size(); ++i)
        shortest = std::min(shortest, keyFrameTimes[i + 1] - keyFrameTimes[i]);
    return shortest;
}

namespace {

std::uint64_t bigEndian(const QByteArray& bytes, qsizetype at, int length)
{
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value = (value << 8) | std::uint8_t(bytes.at(at + i));
    return value;
}

struct Box {
    QString type;
    qsizetype body = 0; // offset of the contents
    qsizetype end = 0;
};

// The boxes in [from, to), as far as they are whole.
std::vector<Box> boxesIn(const QByteArray& bytes, qsizetype from, qsizetype to)
{
    std::vector<Box> boxes;
    qsizetype at = from;
    while (at + 8 <= to) {
        std::uint64_t size = bigEndian(bytes, at, 4);
        qsizetype header = 8;
        if (size == 1 && at + 16 <= to) {
            size = bigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = std::uint64_t(to - at);
        }
        if (size < std::uint64_t(header) || at + qsizetype(size) > to)
            break;
        boxes.push_back({QString::fromLatin1(bytes.mid(at + 4, 4)), at + header, at + qsizetype(size)});
        at += qsizetype(size);
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, const char* type)
{
    const auto it = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.type == QLatin1String(type); });
    return it == boxes.end() ? nullptr : &*it;
}

} // namespace

bool Mp4Header::fragmented() const
{
    return std::find(boxes.begin(), boxes.end(), QStringLiteral("moof")) != boxes.end();
}

bool Mp4Header::indexFirst() const
{
    const auto moov = std::find(boxes.begin(), boxes.end(), QStringLiteral("moov"));
    const auto media = std::find_if(boxes.begin(), boxes.end(),
                                    [](const QString& b) { return b == QLatin1String("mdat") || b == QLatin1String("moof"); });
    return moov != boxes.end() && moov < media;
}

Mp4Header Mp4Header::read(const QString& path)
{
    Mp4Header header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return header;
    const QByteArray bytes = file.readAll();
    const std::vector<Box> top = boxesIn(bytes, 0, bytes.size());
    for (const Box& box : top)
        header.boxes.push_back(box.type);
    const Box* moov = find(top, "moov");
    if (!moov)
        return header;
    const std::vector<Box> inMoov = boxesIn(bytes, moov->body, moov->end);
    // Full boxes: version (1 byte) and flags (3), then times; version 1 has 64-bit times.
    double timescale = 0;
    if (const Box* mvhd = find(inMoov, "mvhd")) {
        const bool wide = bytes.at(mvhd->body) == 1;
        const qsizetype at = mvhd->body + 4 + (wide ? 16 : 8);
        timescale = double(bigEndian(bytes, at, 4));
        if (timescale > 0)
            header.movieDuration = double(bigEndian(bytes, at + 4, wide ? 8 : 4)) / timescale;
    }
    if (const Box* trak = find(inMoov, "trak"); trak && timescale > 0) {
        const std::vector<Box> inTrak = boxesIn(bytes, trak->body, trak->end);
        if (const Box* tkhd = find(inTrak, "tkhd")) {
            const bool wide = bytes.at(tkhd->body) == 1;
            const qsizetype at = tkhd->body + 4 + (wide ? 16 : 8) + 8; // track id and a reserved word
            header.trackDuration = double(bigEndian(bytes, at, wide ? 8 : 4)) / timescale;
        }
    }
    if (const Box* mvex = find(inMoov, "mvex"); mvex && timescale > 0) {
        const std::vector<Box> inMvex = boxesIn(bytes, mvex->body, mvex->end);
        if (const Box* mehd = find(inMvex, "mehd")) {
            const bool wide = bytes.at(mehd->body) == 1;
            header.fragmentDuration = double(bigEndian(bytes, mehd->body + 4, wide ? 8 : 4)) / timescale;
        }
    }
    return header;
}

} // namespace kavo::test
