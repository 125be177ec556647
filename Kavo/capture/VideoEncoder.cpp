#include "Kavo/capture/VideoEncoder.h"

#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/WriterError.h"

#include <QDir>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <limits>
#include <mutex>

namespace kavo {

namespace {

// The fastest x264 preset that still uses the 8x8 transform, so the stream really is High
// profile, and that keeps up with 1920 x 1080 at 60 fps on an ordinary desktop.
constexpr const char* softwarePreset = "superfast";

// Sized for a live source: every frame comes out as soon as it goes in (no look-ahead, no
// frame threads: each of those holds frames back, and a frame held back is lost in a crash),
// slices encoded in parallel instead, and no key frame of x264's own choosing (its interval or
// a scene cut): the writer alone decides key frames, by presentation time.
constexpr const char* liveParameters = "keyint=infinite:scenecut=0:rc-lookahead=0:sync-lookahead=0:"
                                       "sliced-threads=1:mbtree=0";
// Slices in parallel: enough for 1920 x 1080 at 60 fps at the preset, few enough that the
// encoder's per-thread memory stays small.
constexpr int encoderThreads = 4;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using Buffer = std::unique_ptr<AVBufferRef, BufferUnref>;

QString avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void throwEncoding(int error)
{
    throw WriterError(WriterError::encodingFailed, QStringLiteral("The video encoder failed: %1.").arg(avText(error)));
}

// The libraries' informational chatter would flood standard error on every recording.
void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

void setColour(AVFrame* frame)
{
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
}

void configure(AVCodecContext* context, const CaptureEncoding& encoding)
{
    context->width = encoding.size.width;
    context->height = encoding.size.height;
    context->time_base = AVRational{1, VideoEncoder::ticksPerSecond};
    context->framerate = AVRational{60, 1};
    context->bit_rate = encoding.bitrate;
    context->max_b_frames = 0;
    // The writer forces every key frame; the encoder adds none of its own.
    context->gop_size = std::numeric_limits<int>::max() / 2;
    context->profile = FF_PROFILE_H264_HIGH;
    context->color_range = AVCOL_RANGE_MPEG;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    // MP4 keeps the parameter sets in the track header, not in the stream.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

CodecContext openSoftware(const CaptureEncoding& encoding)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return {};
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context)
        return {};
    configure(context.get(), encoding);
    context->pix_fmt = AV_PIX_FMT_NV12;
    av_opt_set(context->priv_data, "preset", softwarePreset, 0);
    av_opt_set(context->priv_data, "profile", "high", 0);
    av_opt_set(context->priv_data, "x264-params", liveParameters, 0);
    context->thread_count = encoderThreads;
    context->thread_type = FF_THREAD_SLICE;
    // A forced key frame must start a fragment of the file, so it has to be an IDR frame.
    av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return {};
    return context;
}

CodecContext openHardware(const CaptureEncoding& encoding)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("h264_vaapi");
    if (!codec)
        return {};
    const QStringList nodes = QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    for (const QString& node : nodes) {
        AVBufferRef* rawDevice = nullptr;
        const QByteArray path = QStringLiteral("/dev/dri/%1").arg(node).toLocal8Bit();
        if (av_hwdevice_ctx_create(&rawDevice, AV_HWDEVICE_TYPE_VAAPI, path.constData(), nullptr, 0) < 0)
            continue;
        Buffer device(rawDevice);
        Buffer frames(av_hwframe_ctx_alloc(device.get()));
        if (!frames)
            continue;
        auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesContext->format = AV_PIX_FMT_VAAPI;
        framesContext->sw_format = AV_PIX_FMT_NV12;
        framesContext->width = encoding.size.width;
        framesContext->height = encoding.size.height;
        framesContext->initial_pool_size = 8;
        if (av_hwframe_ctx_init(frames.get()) < 0)
            continue;
        CodecContext context(avcodec_alloc_context3(codec));
        if (!context)
            continue;
        configure(context.get(), encoding);
        context->pix_fmt = AV_PIX_FMT_VAAPI;
        context->hw_frames_ctx = av_buffer_ref(frames.get());
        // Each packet as soon as its frame is encoded, as for the software encoder.
        av_opt_set_int(context->priv_data, "async_depth", 1, 0);
        if (avcodec_open2(context.get(), codec, nullptr) == 0)
            return context;
    }
    return {};
}

void releasePixels(void* opaque, std::uint8_t*)
{
    delete static_cast<std::shared_ptr<const FrameBuffer>*>(opaque);
}

// The frame's own memory as an encoder frame, without a copy: the buffer keeps the pixels
// alive for as long as the encoder holds the frame.
Frame wrap(std::shared_ptr<const FrameBuffer> pixels)
{
    Frame frame(av_frame_alloc());
    if (!frame)
        throwEncoding(AVERROR(ENOMEM));
    frame->format = AV_PIX_FMT_NV12;
    frame->width = pixels->width;
    frame->height = pixels->height;
    for (int plane = 0; plane < 2; ++plane) {
        frame->data[plane] = const_cast<std::uint8_t*>(pixels->plane(plane));
        frame->linesize[plane] = pixels->strides[size_t(plane)];
    }
    auto* owner = new std::shared_ptr<const FrameBuffer>(pixels);
    frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(pixels->data.data()), pixels->data.size(),
                                     releasePixels, owner, AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) {
        delete owner;
        throwEncoding(AVERROR(ENOMEM));
    }
    return frame;
}

AVPixelFormat formatOf(const FrameBuffer& pixels)
{
    return pixels.format == PixelFormat::bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_NV12;
}

} // namespace

VideoEncoder::VideoEncoder(const CaptureEncoding& encoding) : m_encoding(encoding)
{
    quietLibraries();
    CodecContext context;
    // 4:2:0 video needs even sizes; asking the encoder anyway only makes it fail later.
    const bool even = encoding.size.width >= 2 && encoding.size.height >= 2 && encoding.size.width % 2 == 0
        && encoding.size.height % 2 == 0;
    if (even)
        context = encoding.requiresHardware ? openHardware(encoding) : openSoftware(encoding);
    if (!context)
        throw KavoError(QStringLiteral("This computer cannot encode the recording."));
    m_packet = av_packet_alloc();
    if (!m_packet)
        throw KavoError(QStringLiteral("This computer cannot encode the recording."));
    m_context = context.release();
}

VideoEncoder::~VideoEncoder()
{
    sws_freeContext(m_scaler);
    av_frame_free(&m_converted);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
}

void VideoEncoder::encode(std::shared_ptr<const FrameBuffer> pixels, std::int64_t pts, bool key, const PacketSink& sink)
{
    const bool fits = pixels->format == PixelFormat::nv12 && pixels->width == m_encoding.size.width
        && pixels->height == m_encoding.size.height;
    Frame wrapped;
    AVFrame* frame = nullptr;
    if (fits) {
        wrapped = wrap(std::move(pixels));
        frame = wrapped.get();
    } else {
        convert(*pixels);
        frame = m_converted;
    }
    setColour(frame);
    frame->pts = pts;
    frame->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;

    if (m_context->hw_frames_ctx) {
        Frame hardware(av_frame_alloc());
        if (!hardware)
            throwEncoding(AVERROR(ENOMEM));
        if (const int result = av_hwframe_get_buffer(m_context->hw_frames_ctx, hardware.get(), 0); result < 0)
            throwEncoding(result);
        if (const int result = av_hwframe_transfer_data(hardware.get(), frame, 0); result < 0)
            throwEncoding(result);
        av_frame_copy_props(hardware.get(), frame);
        send(hardware.get(), sink);
    } else {
        send(frame, sink);
    }
}

void VideoEncoder::flush(const PacketSink& sink)
{
    send(nullptr, sink);
}

// Scales and converts into the encoder's size and NV12, BT.709 in video range.
void VideoEncoder::convert(const FrameBuffer& pixels)
{
    const int width = m_encoding.size.width;
    const int height = m_encoding.size.height;
    const AVPixelFormat source = formatOf(pixels);
    SwsContext* scaler = sws_getCachedContext(m_scaler, pixels.width, pixels.height, source, width, height,
                                              AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        throwEncoding(AVERROR(EINVAL));
    if (scaler != m_scaler) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        const int sourceFullRange = source == AV_PIX_FMT_BGRA ? 1 : 0;
        sws_setColorspaceDetails(scaler, bt709, sourceFullRange, bt709, 0, 0, 1 << 16, 1 << 16);
        m_scaler = scaler;
    }
    if (!m_converted) {
        m_converted = av_frame_alloc();
        if (!m_converted)
            throwEncoding(AVERROR(ENOMEM));
        m_converted->format = AV_PIX_FMT_NV12;
        m_converted->width = width;
        m_converted->height = height;
        if (const int result = av_frame_get_buffer(m_converted, 0); result < 0)
            throwEncoding(result);
    }
    // The encoder may still hold the previous frame; then this gives a fresh buffer.
    if (const int result = av_frame_make_writable(m_converted); result < 0)
        throwEncoding(result);
    const std::uint8_t* planes[4] = {pixels.plane(0), pixels.format == PixelFormat::nv12 ? pixels.plane(1) : nullptr,
                                     nullptr, nullptr};
    const int strides[4] = {pixels.strides[0], pixels.format == PixelFormat::nv12 ? pixels.strides[1] : 0, 0, 0};
    sws_scale(m_scaler, planes, strides, 0, pixels.height, m_converted->data, m_converted->linesize);
}

void VideoEncoder::send(AVFrame* frame, const PacketSink& sink)
{
    int result = avcodec_send_frame(m_context, frame);
    if (result == AVERROR(EAGAIN)) {
        receive(sink);
        result = avcodec_send_frame(m_context, frame);
    }
    if (result < 0)
        throwEncoding(result);
    receive(sink);
}

void VideoEncoder::receive(const PacketSink& sink)
{
    for (;;) {
        const int result = avcodec_receive_packet(m_context, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return;
        if (result < 0)
            throwEncoding(result);
        sink(m_packet);
        av_packet_unref(m_packet);
    }
}

} // namespace kavo
