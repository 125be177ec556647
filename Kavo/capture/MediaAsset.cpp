#include "Kavo/capture/MediaAsset.h"

#include "Kavo/platform/task/RunOn.h"
#include "Kavo/platform/WriterError.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace kavo {

namespace {

WriterError unreadable(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return WriterError(WriterError::unknown,
                       QStringLiteral("The saved capture could not be read (%1).").arg(QString::fromUtf8(text)));
}

double readDuration(const QString& path)
{
    AVFormatContext* context = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (const int error = avformat_open_input(&context, name.constData(), nullptr, nullptr); error < 0)
        throw unreadable(error);
    struct Closer {
        AVFormatContext*& context;
        ~Closer() { avformat_close_input(&context); }
    } closer{context};
    if (const int error = avformat_find_stream_info(context, nullptr); error < 0)
        throw unreadable(error);
    if (context->duration != AV_NOPTS_VALUE)
        return double(context->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream->duration != AV_NOPTS_VALUE)
            return double(stream->duration) * av_q2d(stream->time_base);
    }
    return 0;
}

} // namespace

QCoro::Task<double> MediaAsset::duration(QString path)
{
    // Named: GCC 12 destroys a capturing lambda that is a temporary of a co_await twice.
    auto reading = runOnPool([path] { return readDuration(path); });
    co_return co_await std::move(reading);
}

} // namespace kavo
