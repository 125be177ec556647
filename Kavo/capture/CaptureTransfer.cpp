#include "Kavo/capture/CaptureTransfer.h"

#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/FileDescriptor.h"
#include "Kavo/platform/task/RunOn.h"
#include "Kavo/platform/SystemError.h"

#include <QFile>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

const QString tooLargeText = QStringLiteral("Capture exceeds upload limit. Local video saved.");
const QString emptyText = QStringLiteral("Local video is empty.");
const QString changedText = QStringLiteral("Local video changed while uploading.");

int openForReading(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw SystemError(errno, path);
    return fd;
}

// Reads until count bytes or the end of the file, whatever size each read returns.
qint64 readFully(int fd, char* into, qint64 count, const QString& path)
{
    qint64 total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd, into + total, size_t(count - total));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(errno, path);
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

[[noreturn]] void failDigest()
{
    throw Error(QStringLiteral("Kavo.OpenSSL"), 1, QStringLiteral("SHA-256 is not available."));
}

// Reads a file piece by piece on one thread of its own, one piece ahead of its consumer, so
// copying out of the page cache overlaps with the consumer's work. Two buffers: the reader
// fills one while the consumer holds the other. The reader stops at the end of the file,
// at its first error, once more than limit bytes were read, or when the consumer leaves.
class ReadAhead {
public:
    struct Piece {
        const char* bytes = nullptr;
        qint64 size = 0; // 0 at the end of the file
    };

    ReadAhead(int fd, const QString& path, qint64 limit)
        : m_fd(fd), m_path(path), m_limit(limit),
          m_buffers{std::make_unique_for_overwrite<char[]>(CaptureTransfer::readSize),
                    std::make_unique_for_overwrite<char[]>(CaptureTransfer::readSize)},
          m_reader([this] { read(); })
    {
    }

    ~ReadAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_leaving = true;
        }
        m_changed.notify_all();
        m_reader.join();
    }

    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece; the one given before goes back to the reader. Rethrows a read's error.
    Piece next()
    {
        std::unique_lock lock(m_mutex);
        if (m_taken > 0)
            m_slots[(m_taken - 1) % 2].full = false;
        m_changed.notify_all();
        Slot& slot = m_slots[m_taken % 2];
        m_changed.wait(lock, [&slot] { return slot.full; });
        if (slot.error)
            std::rethrow_exception(slot.error);
        return {m_buffers[m_taken++ % 2].get(), slot.size};
    }

private:
    struct Slot {
        bool full = false;
        qint64 size = 0;
        std::exception_ptr error;
    };

    void read()
    {
        qint64 total = 0;
        for (std::size_t piece = 0;; ++piece) {
            Slot& slot = m_slots[piece % 2];
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_leaving || !slot.full; });
                if (m_leaving)
                    return;
            }
            qint64 got = 0;
            std::exception_ptr error;
            try {
                got = readFully(m_fd, m_buffers[piece % 2].get(), CaptureTransfer::readSize, m_path);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                slot = {true, got, error};
            }
            m_changed.notify_all();
            total += got;
            if (error || got == 0 || total > m_limit)
                return;
        }
    }

    const int m_fd;
    const QString m_path;
    const qint64 m_limit;
    const std::array<std::unique_ptr<char[]>, 2> m_buffers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<Slot, 2> m_slots;
    std::size_t m_taken = 0; // pieces given to the consumer; only it touches this
    bool m_leaving = false;
    std::thread m_reader; // last: it starts once everything above is made
};

CaptureTransfer::Fingerprint hash(const QString& path)
{
    const FileDescriptor file(openForReading(path));
    // Only a hint for read-ahead; the hash does not depend on it.
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        failDigest();

    // No read is started once the limit is passed.
    ReadAhead pieces(file.fd, path, CaptureTransfer::uploadLimit);
    qint64 total = 0;
    for (;;) {
        const ReadAhead::Piece piece = pieces.next();
        if (piece.size == 0)
            break;
        total += piece.size;
        // Checked while reading, so a far larger file is refused after just over the limit.
        if (total > CaptureTransfer::uploadLimit)
            throw KavoError(tooLargeText);
        if (EVP_DigestUpdate(digest.get(), piece.bytes, size_t(piece.size)) != 1)
            failDigest();
    }
    if (total < 1)
        throw KavoError(emptyText);

    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest.get(), value, &length) != 1)
        failDigest();
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(value), int(length)).toHex();
    return {total, QString::fromLatin1(hex)};
}

QByteArray read(const QString& path, qint64 offset, qint64 count)
{
    if (offset < 0 || count < 1)
        throw SystemError(EINVAL, QStringLiteral("Chunk of %1 bytes at offset %2").arg(count).arg(offset));
    const FileDescriptor file(openForReading(path));
    // A regular file too short for the chunk has changed; knowing it first spares allocating
    // a count the file cannot fill.
    struct stat status {};
    if (::fstat(file.fd, &status) == 0 && S_ISREG(status.st_mode)
        && (offset > status.st_size || count > status.st_size - offset))
        throw KavoError(changedText);
    if (::lseek(file.fd, off_t(offset), SEEK_SET) < 0)
        throw SystemError(errno, path);
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    if (readFully(file.fd, bytes.data(), count, path) != count)
        throw KavoError(changedText);
    return bytes;
}

} // namespace

QCoro::Task<CaptureTransfer::Fingerprint> CaptureTransfer::fingerprint(QString path)
{
    // Named: GCC 12 destroys a capturing lambda that is a temporary of a co_await twice.
    auto hashing = runOnPool([path] { return hash(path); });
    co_return co_await std::move(hashing);
}

QCoro::Task<QByteArray> CaptureTransfer::chunk(QString path, qint64 offset, qint64 count)
{
    auto reading = runOnPool([path, offset, count] { return read(path, offset, count); });
    co_return co_await std::move(reading);
}

} // namespace kavo
