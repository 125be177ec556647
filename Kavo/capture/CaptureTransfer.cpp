#include "Kavo/capture/CaptureTransfer.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/platform/FileDescriptor.h"
#include "Kavo/platform/SystemError.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent>

#include <openssl/evp.h>

#include <cerrno>
#include <array>
#include <exception>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

const QString tooLargeText = QStringLiteral("Capture exceeds upload limit. Local video saved.");
const QString emptyText = QStringLiteral("Local video is empty.");
const QString changedText = QStringLiteral("Local video changed while uploading.");

// What a read on the pool gives back: errors travel as values, since QtConcurrent only
// carries its own exception type across threads.
template <typename T>
struct Outcome {
    T value{};
    std::exception_ptr error;
};

template <typename T>
T unwrap(Outcome<T> outcome)
{
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(outcome.value);
}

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

CaptureTransfer::Fingerprint hash(const QString& path)
{
    const FileDescriptor file(openForReading(path));
    // Only a hint for read-ahead; the hash does not depend on it.
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        failDigest();

    // Two buffers: the next piece is read while this one is hashed, so copying out of the page
    // cache costs no time of its own. Only one read is under way at a time, and none is started
    // once the limit is passed.
    const std::array buffers{std::make_unique_for_overwrite<char[]>(CaptureTransfer::readSize),
                             std::make_unique_for_overwrite<char[]>(CaptureTransfer::readSize)};
    const auto readPiece = [&file, &path](char* into) { return readFully(file.fd, into, CaptureTransfer::readSize, path); };
    std::future<qint64> pending = std::async(std::launch::async, readPiece, buffers[0].get());
    qint64 total = 0;
    for (std::size_t piece = 0;; ++piece) {
        const qint64 got = pending.get();
        if (got == 0)
            break;
        total += got;
        // Checked while reading, so a far larger file is refused after just over the limit.
        if (total > CaptureTransfer::uploadLimit)
            throw KavoError(tooLargeText);
        const char* current = buffers[piece % 2].get();
        pending = std::async(std::launch::async, readPiece, buffers[(piece + 1) % 2].get());
        if (EVP_DigestUpdate(digest.get(), current, size_t(got)) != 1)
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

Outcome<CaptureTransfer::Fingerprint> fingerprintOnPool(const QString& path)
{
    try {
        return {hash(path), {}};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

Outcome<QByteArray> chunkOnPool(const QString& path, qint64 offset, qint64 count)
{
    try {
        return {read(path, offset, count), {}};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

} // namespace

QCoro::Task<CaptureTransfer::Fingerprint> CaptureTransfer::fingerprint(QString path)
{
    co_return unwrap(co_await QtConcurrent::run(fingerprintOnPool, path));
}

QCoro::Task<QByteArray> CaptureTransfer::chunk(QString path, qint64 offset, qint64 count)
{
    co_return unwrap(co_await QtConcurrent::run(chunkOnPool, path, offset, count));
}

} // namespace kavo
