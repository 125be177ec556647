#include "Kavo/capture/Mp4Muxer.h"

#include "Kavo/platform/shared/KavoLog.h"
#include "Kavo/platform/WriterError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

// Fragments begin at key frames; the header holds no samples, so every fragment stands alone.
constexpr const char* fragmentFlags = "frag_keyframe+empty_moov+default_base_moof+write_colr";
// The finished file: one index, moved before the media once it is complete.
constexpr const char* finishedFlags = "faststart+write_colr";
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

// Creates a new file with mode 0600 exactly (whatever the umask); never opens one that is there.
// Gives the descriptor and the file's identity, or -1 with errno set.
int createExclusive(const QString& path, dev_t& device, ino_t& inode)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(name.constData());
        errno = error;
        return -1;
    }
    device = info.st_dev;
    inode = info.st_ino;
    return fd;
}

// A rename is durable only once the folder that holds the name is synced too.
bool syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

struct InputClose {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct OutputFree {
    void operator()(AVFormatContext* format) const { avformat_free_context(format); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct IoFree {
    void operator()(AVIOContext* io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// Copies the fragmented recording into an ordinary MP4 at `target` (a new file of its own),
// the last sample lasting until endPts (encoder time base), and syncs it. Throws a
// WriterError.
void rewriteStandard(const QString& fragmented, int fd, const QString& target, std::int64_t endPts,
                     AVRational encoderTimeBase)
{
    AVFormatContext* rawInput = nullptr;
    if (const int result = avformat_open_input(&rawInput, QFile::encodeName(fragmented).constData(), nullptr, nullptr);
        result < 0)
        throwWrite(result);
    std::unique_ptr<AVFormatContext, InputClose> input(rawInput);
    if (input->nb_streams != 1)
        throwWrite(AVERROR_INVALIDDATA);
    const AVStream* from = input->streams[0];

    AVFormatContext* rawOutput = nullptr;
    if (const int result = avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", nullptr); result < 0)
        throwWrite(result);
    std::unique_ptr<AVFormatContext, OutputFree> output(rawOutput);
    // Moving the index to the front reads the file back by its name.
    output->url = av_strdup(QFile::encodeName(target).constData());
    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (!buffer || !output->url) {
        av_free(buffer);
        throwWrite(AVERROR(ENOMEM));
    }
    int descriptor = fd;
    std::unique_ptr<AVIOContext, IoFree> io(
        avio_alloc_context(buffer, ioBufferSize, 1, &descriptor, nullptr, writeBytes, seekBytes));
    if (!io) {
        av_free(buffer);
        throwWrite(AVERROR(ENOMEM));
    }
    output->pb = io.get();
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* to = avformat_new_stream(output.get(), nullptr);
    if (!to)
        throwWrite(AVERROR(ENOMEM));
    if (const int result = avcodec_parameters_copy(to->codecpar, from->codecpar); result < 0)
        throwWrite(result);
    to->codecpar->codec_tag = 0;
    to->time_base = from->time_base;

    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", finishedFlags, 0);
    const int header = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (header < 0)
        throwWrite(header);

    // One packet is held until the next tells where it ends; the last ends at endPts.
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVPacket, PacketFree> held(av_packet_alloc());
    if (!packet || !held)
        throwWrite(AVERROR(ENOMEM));
    bool holding = false;
    auto writeHeld = [&](std::int64_t end) {
        held->duration = std::max<std::int64_t>(end - held->pts, 1);
        held->stream_index = 0;
        av_packet_rescale_ts(held.get(), from->time_base, to->time_base);
        const int result = av_write_frame(output.get(), held.get());
        av_packet_unref(held.get());
        holding = false;
        if (result < 0)
            throwWrite(result);
    };
    for (;;) {
        const int result = av_read_frame(input.get(), packet.get());
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            throwWrite(result);
        if (packet->stream_index != 0 || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        if (holding)
            writeHeld(packet->pts);
        av_packet_move_ref(held.get(), packet.get());
        holding = true;
    }
    if (!holding)
        throwWrite(AVERROR_INVALIDDATA);
    writeHeld(av_rescale_q(endPts, encoderTimeBase, from->time_base));
    if (const int result = av_write_trailer(output.get()); result < 0)
        throwWrite(result);
    avio_flush(io.get());
    if (io->error < 0)
        throwWrite(io->error);
    if (::fsync(fd) != 0)
        throwWrite(AVERROR(errno));
}

} // namespace

Mp4Muxer::Mp4Muxer(const QString& path) : m_path(path)
{
    // Exclusive: a file that is already there (or a link planted in its place) is refused,
    // never truncated. 0600 from the start, so the video is never readable by others.
    m_fd = createExclusive(path, m_device, m_inode);
    if (m_fd < 0) {
        const int error = errno;
        if (error == EEXIST)
            throw WriterError(WriterError::fileExists,
                              QStringLiteral("A file already exists where the recording was to be saved."));
        throw WriterError(WriterError::cannotCreateFile,
                          QStringLiteral("The recording's file could not be created: %1.").arg(errnoText(error)));
    }
    m_created = true;
}

Mp4Muxer::~Mp4Muxer()
{
    close();
    av_packet_free(&m_packet);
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
    m_packet = av_packet_alloc();
    if (!m_packet)
        throwWrite(AVERROR(ENOMEM));
}

void Mp4Muxer::write(const AVPacket* packet)
{
    if (const int result = av_packet_ref(m_packet, packet); result < 0)
        throwWrite(result);
    // Inside a fragment a sample lasts until the next one; this only counts for the last
    // sample of a file cut short, which is given one frame at 60 fps.
    const AVRational encoderTimeBase{m_encoderTimeBaseNum, m_encoderTimeBaseDen};
    if (m_packet->duration <= 0)
        m_packet->duration = std::max<std::int64_t>(av_rescale_q(1, AVRational{1, 60}, encoderTimeBase), 1);
    m_lastPts = m_packet->pts;
    m_packet->stream_index = m_stream->index;
    av_packet_rescale_ts(m_packet, encoderTimeBase, m_stream->time_base);
    const int result = av_write_frame(m_format, m_packet);
    av_packet_unref(m_packet);
    if (result < 0)
        throwWrite(result);
    if (m_io->error < 0)
        throwWrite(m_io->error);
}

void Mp4Muxer::finish(std::int64_t endPts)
{
    if (m_lastPts < 0)
        throwWrite(AVERROR_INVALIDDATA);
    if (const int result = av_write_trailer(m_format); result < 0)
        throwWrite(result);
    avio_flush(m_io);
    const int ioError = m_io->error;
    if (ioError < 0 || ::fsync(m_fd) != 0)
        throwWrite(ioError < 0 ? ioError : AVERROR(errno));
    if (!close())
        throwWrite(ioError < 0 ? ioError : AVERROR(EIO));

    // Only the file this muxer wrote is rewritten: the path may name another file by now.
    if (!namesOwnFile()) {
        qCWarning(kavoLog).noquote() << QStringLiteral("recording kept fragmented: its file was replaced");
        return;
    }
    // The ordinary file is made beside the recording under a name of its own and renamed over
    // it only once it is complete and on disk: until then the fragmented file stands.
    const QFileInfo info(m_path);
    const QString finishing = info.dir().filePath(QStringLiteral(".%1.finishing").arg(info.fileName()));
    const QByteArray finishingName = QFile::encodeName(finishing);
    struct stat stale {};
    if (::lstat(finishingName.constData(), &stale) == 0 && S_ISREG(stale.st_mode))
        ::unlink(finishingName.constData()); // left by a crash during an earlier finish
    dev_t device = 0;
    ino_t inode = 0;
    const int fd = createExclusive(finishing, device, inode);
    bool replaced = false;
    QString failure;
    if (fd < 0) {
        failure = errnoText(errno);
    } else {
        try {
            rewriteStandard(m_path, fd, finishing, endPts, AVRational{m_encoderTimeBaseNum, m_encoderTimeBaseDen});
            replaced = ::rename(finishingName.constData(), QFile::encodeName(m_path).constData()) == 0;
            if (!replaced)
                failure = errnoText(errno);
        } catch (...) {
            failure = describe(std::current_exception());
        }
        ::close(fd);
        if (!replaced)
            ::unlink(finishingName.constData());
    }
    if (replaced) {
        m_device = device;
        m_inode = inode;
        syncFolderOf(m_path);
        return;
    }
    // The recording is complete and synced as it is; only its header lacks the duration.
    qCWarning(kavoLog).noquote() << QStringLiteral("recording kept fragmented: %1").arg(failure);
}

void Mp4Muxer::discard()
{
    close();
    if (!m_created)
        return;
    m_created = false;
    // Remove only what this muxer made: the path may name another file by now.
    if (namesOwnFile())
        ::unlink(QFile::encodeName(m_path).constData());
}

bool Mp4Muxer::namesOwnFile() const
{
    struct stat info {};
    return ::lstat(QFile::encodeName(m_path).constData(), &info) == 0 && info.st_dev == m_device
        && info.st_ino == m_inode;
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
