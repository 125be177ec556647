#include "Kavo/capture/CaptureTransfer.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/SystemError.h"
#include "support/RunTask.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavo {

namespace {

using test::runTask;

const QString tooLarge = QStringLiteral("Capture exceeds upload limit. Local video saved.");
const QString empty = QStringLiteral("Local video is empty.");
const QString changed = QStringLiteral("Local video changed while uploading.");

// The error a task ends with, as (domain, code, description).
template <typename T>
std::tuple<QString, int, QString> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const Error& error) {
        return {error.domain(), error.code(), error.description()};
    }
    ADD_FAILURE() << "the task did not fail";
    return {};
}

std::tuple<QString, int, QString> kavoError(const QString& text)
{
    return {KavoError::errorDomain, 1, text};
}

class CaptureTransferTest : public ::testing::Test {
protected:
    QTemporaryDir folder;

    QString path(const char* name) const { return folder.path() + QLatin1Char('/') + QLatin1String(name); }

    QString write(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // Zeros of the given length without writing them: a sparse file.
    QString zeros(const char* name, qint64 length) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(length));
        return file.fileName();
    }
};

} // namespace

TEST_F(CaptureTransferTest, FingerprintIsTheSizeAndSha256OfTheWholeFile)
{
    EXPECT_EQ(runTask(CaptureTransfer::fingerprint(write("abc", "abc"))),
              (CaptureTransfer::Fingerprint{3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}));

    // Several reads, the last one short.
    QByteArray pattern(9 * 1024 * 1024 + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < pattern.size(); ++i)
        pattern[i] = char((i * 31) % 251);
    EXPECT_EQ(runTask(CaptureTransfer::fingerprint(write("pattern", pattern))),
              (CaptureTransfer::Fingerprint{pattern.size(),
                                            "eb7a97d4ed84298b20afe3e67a0f1ea24e621a0b3dab1f0f3f1dc6d0b7d85a94"}));
}

TEST_F(CaptureTransferTest, ExactlyTheUploadLimitIsAllowedAndOneByteMoreIsNot)
{
    EXPECT_EQ(runTask(CaptureTransfer::fingerprint(zeros("limit", CaptureTransfer::uploadLimit))),
              (CaptureTransfer::Fingerprint{CaptureTransfer::uploadLimit,
                                            "a6d72ac7690f53be6ae46ba88506bd97302a093f7108472bd9efc3cefda06484"}));
    EXPECT_EQ(failureOf(CaptureTransfer::fingerprint(zeros("over", CaptureTransfer::uploadLimit + 1))),
              kavoError(tooLarge));
}

TEST_F(CaptureTransferTest, TheLimitIsCheckedWhileReading)
{
    // A pipe that would give far more than the limit: the writer learns how much was taken.
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto savedHandler = std::signal(SIGPIPE, SIG_IGN);
    std::promise<void> started;
    std::atomic<qint64> accepted{0};
    std::thread writer([&, begin = started.get_future()] {
        begin.wait();
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        const QByteArray block(1024 * 1024, '\x5a');
        // At most 1 GiB, so a reader that never stops still ends the test.
        while (accepted < 4 * CaptureTransfer::uploadLimit) {
            const ssize_t written = ::write(fd, block.constData(), size_t(block.size()));
            if (written <= 0)
                break;
            accepted += written;
        }
        ::close(fd);
    });

    auto task = CaptureTransfer::fingerprint(fifo);
    EXPECT_FALSE(task.isReady()) << "the read waits on the pool, not on this thread";
    started.set_value();
    const auto failure = failureOf(std::move(task));
    writer.join();
    std::signal(SIGPIPE, savedHandler);

    EXPECT_EQ(failure, kavoError(tooLarge));
    EXPECT_GT(accepted, CaptureTransfer::uploadLimit);
    // One read of 4 MiB past the limit, plus what the pipe and the last write held.
    EXPECT_LT(accepted, CaptureTransfer::uploadLimit + 2 * CaptureTransfer::readSize);
}

TEST_F(CaptureTransferTest, EmptyAndMissingFilesFail)
{
    EXPECT_EQ(failureOf(CaptureTransfer::fingerprint(write("empty", {}))), kavoError(empty));
    const QString missing = path("missing.mp4");
    const auto notFound = std::tuple{SystemError::errorDomain, ENOENT, missing + QStringLiteral(": No such file or directory")};
    EXPECT_EQ(failureOf(CaptureTransfer::fingerprint(missing)), notFound);
    EXPECT_EQ(failureOf(CaptureTransfer::chunk(missing, 0, 1)), notFound);
}

TEST_F(CaptureTransferTest, ChunksAreExactAtTheEdges)
{
    const QString file = write("digits", "0123456789");
    struct Case {
        qint64 offset;
        qint64 count;
        QByteArray expected; // empty: the file changed
    };
    const Case cases[] = {
        {0, 10, "0123456789"}, {0, 1, "0"}, {7, 3, "789"}, {9, 1, "9"},
        {7, 4, {}},            {10, 1, {}}, {11, 1, {}},   {0, 11, {}},
        {0, std::numeric_limits<qint64>::max(), {}},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.offset) + "+" + std::to_string(c.count);
        if (c.expected.isEmpty())
            EXPECT_EQ(failureOf(CaptureTransfer::chunk(file, c.offset, c.count)), kavoError(changed)) << label;
        else
            EXPECT_EQ(runTask(CaptureTransfer::chunk(file, c.offset, c.count)), c.expected) << label;
    }
}

TEST_F(CaptureTransferTest, ChunkRefusesANegativeOffsetOrAnEmptyCount)
{
    const QString file = write("digits", "0123456789");
    for (auto [offset, count] : {std::pair<qint64, qint64>{-1, 1}, {0, 0}, {0, -4}, {std::numeric_limits<qint64>::min(), 1}}) {
        const auto [domain, code, text] = failureOf(CaptureTransfer::chunk(file, offset, count));
        EXPECT_EQ(domain, SystemError::errorDomain) << offset << " " << count;
        EXPECT_EQ(code, EINVAL) << offset << " " << count;
    }
}

TEST_F(CaptureTransferTest, AFileThatShrankAfterTheFingerprintHasChanged)
{
    const qint64 size = 3 * CaptureTransfer::readSize;
    const QString file = write("video", QByteArray(size, 'v'));
    EXPECT_EQ(runTask(CaptureTransfer::fingerprint(file)).bytes, size);
    ASSERT_TRUE(QFile::resize(file, size - 100));

    EXPECT_EQ(runTask(CaptureTransfer::chunk(file, 0, CaptureTransfer::readSize)),
              QByteArray(CaptureTransfer::readSize, 'v'));
    EXPECT_EQ(failureOf(CaptureTransfer::chunk(file, 2 * CaptureTransfer::readSize, CaptureTransfer::readSize)),
              kavoError(changed));
}

} // namespace kavo
