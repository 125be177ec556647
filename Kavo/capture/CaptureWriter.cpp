#include "Kavo/capture/CaptureWriter.h"

#include "Kavo/platform/UserDefaults.h"

#include <QDir>
#include <QSettings>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include <memory>

namespace kavo {

namespace {

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;

struct BufferUnref {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using Buffer = std::unique_ptr<AVBufferRef, BufferUnref>;

void configure(AVCodecContext* context, const CaptureEncoding& encoding)
{
    context->width = encoding.size.width;
    context->height = encoding.size.height;
    context->time_base = AVRational{1, 60};
    context->framerate = AVRational{60, 1};
    context->bit_rate = encoding.bitrate;
    context->max_b_frames = 0;
    context->gop_size = 120;
    context->profile = FF_PROFILE_H264_HIGH;
}

bool openSoftware(const CaptureEncoding& encoding)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return false;
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context)
        return false;
    configure(context.get(), encoding);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    av_opt_set(context->priv_data, "profile", "high", 0);
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    return avcodec_open2(context.get(), codec, nullptr) == 0;
}

bool openHardware(const CaptureEncoding& encoding)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("h264_vaapi");
    if (!codec)
        return false;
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
        framesContext->initial_pool_size = 4;
        if (av_hwframe_ctx_init(frames.get()) < 0)
            continue;
        CodecContext context(avcodec_alloc_context3(codec));
        if (!context)
            continue;
        configure(context.get(), encoding);
        context->pix_fmt = AV_PIX_FMT_VAAPI;
        context->hw_frames_ctx = av_buffer_ref(frames.get());
        if (avcodec_open2(context.get(), codec, nullptr) == 0)
            return true;
    }
    return false;
}

} // namespace

bool CaptureWriter::canEncode(const CaptureEncoding& encoding)
{
    return canEncode(encoding, QSettings());
}

bool CaptureWriter::canEncode(const CaptureEncoding& encoding, const QSettings& settings)
{
    if (const auto maxWidth = UserDefaults::integerValue(settings, QStringLiteral("captureMaxWidth"));
        maxWidth && *maxWidth < encoding.size.width)
        return false;
    if (encoding.size.width < 2 || encoding.size.height < 2)
        return false;
    // The encoders' informational chatter would flood standard error on every probe.
    av_log_set_level(AV_LOG_ERROR);
    return encoding.requiresHardware ? openHardware(encoding) : openSoftware(encoding);
}

} // namespace kavo
