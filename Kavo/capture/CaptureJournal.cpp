#include "Kavo/capture/CaptureJournal.h"

#include "Kavo/platform/FileDescriptor.h"
#include "Kavo/platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

const QString manifestExtension = QStringLiteral(".json");

// A manifest holds at most a few thousand overlay samples; anything far larger is not one
// and is not read into memory.
constexpr qint64 largestManifest = 64 * 1024 * 1024;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const QString& path)
{
    throw SystemError(errno, path);
}

bool isDirectory(const QByteArray& path)
{
    struct stat status {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir -p where every folder made here gets 0700 whatever the umask; folders that exist
// already are left as they are.
void makeDirectories(const QString& directory)
{
    const QString path = QDir::cleanPath(QDir(directory).absolutePath());
    qsizetype from = 1;
    while (from <= path.size()) {
        qsizetype slash = path.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = path.size();
        const QByteArray prefix = native(path.left(slash));
        from = slash + 1;
        if (::mkdir(prefix.constData(), 0700) == 0) {
            if (::chmod(prefix.constData(), 0700) != 0)
                fail(QFile::decodeName(prefix));
            continue;
        }
        const int error = errno;
        if (error == EEXIST || isDirectory(prefix))
            continue;
        throw SystemError(error, QFile::decodeName(prefix));
    }
    if (!isDirectory(native(path))) {
        errno = ENOTDIR;
        fail(path);
    }
}

void writeAll(int fd, const QByteArray& bytes, const QString& path)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        data += written;
        left -= written;
    }
}

// Replaces path with bytes in one step: a temporary file beside it, already 0600 before it
// takes the manifest's name, so no reader ever sees a partial or more widely readable file.
void writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    QByteArray temporary = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.fd < 0)
        fail(path);
    const QString temporaryPath = QFile::decodeName(temporary);
    try {
        if (::fchmod(file.fd, 0600) != 0)
            fail(temporaryPath);
        writeAll(file.fd, bytes, temporaryPath);
        if (::fsync(file.fd) != 0 || !file.close())
            fail(temporaryPath);
        if (::rename(temporary.constData(), native(path).constData()) != 0)
            fail(path);
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
}

// The whole content of a regular file, or nothing when it cannot be read. Non-blocking, so a
// FIFO that happens to carry a manifest's name never stalls the listing.
std::optional<QByteArray> readManifest(const QByteArray& path)
{
    const FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd < 0)
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestManifest)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (count == 0)
            return bytes;
        if (bytes.size() + count > largestManifest)
            return std::nullopt;
        bytes.append(buffer, count);
    }
}

// The folder's entry names in byte order, hidden ones included.
QList<QByteArray> listNames(const QString& directory)
{
    DIR* folder = ::opendir(native(directory).constData());
    if (!folder)
        fail(directory);
    QList<QByteArray> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throw SystemError(error, directory);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether anything exists at the path, a dangling link included. Unknown counts as existing.
bool exists(const QString& path)
{
    struct stat status {};
    if (::lstat(native(path).constData(), &status) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

} // namespace

QString CaptureJournal::defaultDirectory()
{
    return QDir::homePath() + QStringLiteral("/Movies/Kavo");
}

CaptureJournal::CaptureJournal(QString directory) : directory(std::move(directory)) {}

QString CaptureJournal::file(const LocalCapture& capture) const
{
    return directory + QLatin1Char('/') + capture.fileName();
}

QString CaptureJournal::manifestFile(const QUuid& id) const
{
    return directory + QLatin1Char('/') + LocalCapture::upperText(id) + manifestExtension;
}

void CaptureJournal::save(const LocalCapture& capture) const
{
    makeDirectories(directory);
    writeAtomically(manifestFile(capture.id), capture.toJson());
}

void CaptureJournal::removeManifest(const LocalCapture& capture) const
{
    const QString path = manifestFile(capture.id);
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        fail(path);
}

QList<LocalCapture> CaptureJournal::load() const
{
    struct stat status {};
    if (::stat(native(directory).constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return {};

    QList<LocalCapture> captures;
    for (const QByteArray& entry : listNames(directory)) {
        const QString name = QFile::decodeName(entry);
        if (!name.endsWith(manifestExtension, Qt::CaseSensitive))
            continue;
        const QString stem = name.chopped(manifestExtension.size());
        if (!LocalCapture::parseId(stem))
            continue;
        const auto bytes = readManifest(native(directory + QLatin1Char('/') + name));
        if (!bytes)
            continue;
        const auto capture = LocalCapture::fromJson(*bytes);
        if (!capture || LocalCapture::upperText(capture->id) != stem)
            continue;
        captures.append(*capture);
    }
    std::stable_sort(captures.begin(), captures.end(),
                     [](const LocalCapture& a, const LocalCapture& b) { return a.createdAt > b.createdAt; });
    return captures;
}

QList<LocalCapture> CaptureJournal::recover() const
{
    QList<LocalCapture> captures = load();
    for (LocalCapture& capture : captures) {
        switch (capture.stage) {
        case LocalCapture::Stage::recording:
        case LocalCapture::Stage::finalizing:
            capture.stage = LocalCapture::Stage::interrupted;
            break;
        case LocalCapture::Stage::uploading:
            capture.stage = LocalCapture::Stage::saved;
            break;
        default:
            continue;
        }
        save(capture);
    }
    return captures;
}

bool CaptureJournal::isTaken(const QUuid& id) const
{
    LocalCapture capture;
    capture.id = id;
    return exists(manifestFile(id)) || exists(file(capture));
}

QList<LocalCapture> CaptureJournal::expired(const QList<LocalCapture>& captures, const QDateTime& now,
                                            std::chrono::seconds retention)
{
    const qint64 retentionMs = std::chrono::milliseconds(retention).count();
    QList<LocalCapture> result;
    for (const LocalCapture& capture : captures) {
        if (capture.stage == LocalCapture::Stage::uploaded && capture.createdAt.msecsTo(now) > retentionMs)
            result.append(capture);
    }
    return result;
}

} // namespace kavo
