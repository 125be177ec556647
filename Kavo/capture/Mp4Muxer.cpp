#include "Kavo/capture/Mp4Muxer.h"

#include "Kavo/platform/WriterError.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

// Fragments begin at key frames; the header holds no samples, so every fragment stands alone.
constexpr const char* fragmentFlags = "frag_keyframe+empty_moov+default_base_moof+write_colr";
constexpr int ioBufferSize = 256 * 1024;

QString errnoText(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

QString avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void throwWrite(int error)
{
    throw WriterError(WriterError::writeFailed,
                      QStringLiteral("The recording's file could not be written: %1.").arg(avText(error)));
}

int writeAll(void* opaque, const std::uint8_t* bytes, int size)
{
    const int fd = *static_cast<const int*>(opaque);
    int written = 0;
    while (written < size) {
        const ssize_t result = ::write(fd, bytes + written, size_t(size - written));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        written += int(result);
    }
    return size;
}

#if LIBAVFORMAT_VERSION_MAJOR >= 61
int writeBytes(void* opaque, const std::uint8_t* bytes, int size)
{
    return writeAll(opaque, bytes, size);
}
#else
int writeBytes(void* opaque, std::uint8_t* bytes, int size)
{
    return writeAll(opaque, bytes, size);
}
#endif

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence)
{
    const int fd = *static_cast<const int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(fd, &info) == 0 ? std::int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t result = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return result < 0 ? AVERROR(errno) : std::int64_t(result);
}

} // namespace

Mp4Muxer::Mp4Muxer(const QString& path) : m_path(path)
{
    // Exclusive: a file that is already there (or a link planted in its place) is refused,
    // never truncated. 0600 from the start, so the video is never readable by others.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw WriterError(WriterError::fileExists,
                              QStringLiteral("A file already exists where the recording was to be saved."));
        throw WriterError(WriterError::cannotCreateFile,
                          QStringLiteral("The recording's file could not be created: %1.").arg(errnoText(error)));
    }
    m_created = true;
    struct stat info {};
    // The umask may have taken bits away from the mode asked for; put exactly 0600.
    if (::fstat(m_fd, &info) != 0 || ::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        ::unlink(QFile::encodeName(path).constData());
        m_created = false;
        throw WriterError(WriterError::cannotCreateFile,
                          QStringLiteral("The recording's file could not be created: %1.").arg(errnoText(error)));
    }
    m_device = info.st_dev;
    m_inode = info.st_ino;
}

Mp4Muxer::~Mp4Muxer()
{
    close();
    av_packet_free(&m_held);
}

void Mp4Muxer::start(const AVCodecContext* encoder)
{
    if (const int result = avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr); result < 0)
        throwWrite(result);
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer)
        throwWrite(AVERROR(ENOMEM));
    m_io = avio_alloc_context(buffer, ioBufferSize, 1, &m_fd, nullptr, writeBytes, seekBytes);
    if (!m_io) {
        av_free(buffer);
        throwWrite(AVERROR(ENOMEM));
    }
    m_format->pb = m_io;
    // Each finished fragment goes to the file at once, not when the buffer happens to fill.
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;

    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream)
        throwWrite(AVERROR(ENOMEM));
    if (const int result = avcodec_parameters_from_context(m_stream->codecpar, encoder); result < 0)
        throwWrite(result);
    m_stream->time_base = encoder->time_base;
    m_encoderTimeBaseNum = encoder->time_base.num;
    m_encoderTimeBaseDen = encoder->time_base.den;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", fragmentFlags, 0);
    const int result = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (result < 0)
        throwWrite(result);
    m_held = av_packet_alloc();
    if (!m_held)
        throwWrite(AVERROR(ENOMEM));
}

void Mp4Muxer::write(const AVPacket* packet)
{
    // No frame reordering, so decoding order is presentation order.
    if (m_holding)
        writeHeld(packet->pts - m_held->pts);
    if (const int result = av_packet_ref(m_held, packet); result < 0)
        throwWrite(result);
    m_holding = true;
}

void Mp4Muxer::finish(std::int64_t endPts)
{
    if (m_holding)
        writeHeld(endPts - m_held->pts);
    if (const int result = av_write_trailer(m_format); result < 0)
        throwWrite(result);
    const int ioError = m_io->error;
    if (!close())
        throwWrite(ioError < 0 ? ioError : AVERROR(EIO));
}

void Mp4Muxer::discard()
{
    close();
    if (!m_created)
        return;
    m_created = false;
    // Remove only what this muxer made: the path may name another file by now.
    const QByteArray path = QFile::encodeName(m_path);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        ::unlink(path.constData());
}

void Mp4Muxer::writeHeld(std::int64_t duration)
{
    m_held->duration = std::max<std::int64_t>(duration, 1);
    m_held->stream_index = m_stream->index;
    av_packet_rescale_ts(m_held, AVRational{m_encoderTimeBaseNum, m_encoderTimeBaseDen}, m_stream->time_base);
    const int result = av_write_frame(m_format, m_held);
    av_packet_unref(m_held);
    m_holding = false;
    if (result < 0)
        throwWrite(result);
    if (m_io->error < 0)
        throwWrite(m_io->error);
}

bool Mp4Muxer::close()
{
    bool written = true;
    if (m_io) {
        avio_flush(m_io);
        written = m_io->error >= 0;
    }
    if (m_format) {
        avformat_free_context(m_format);
        m_format = nullptr;
        m_stream = nullptr;
    }
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) {
        written = ::close(m_fd) == 0 && written;
        m_fd = -1;
    }
    return written;
}

} // namespace kavo
