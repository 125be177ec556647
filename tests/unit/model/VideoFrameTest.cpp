#include "Kavo/model/VideoFrame.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// Frame sizes whose widths the scaler's vector blocks do not all divide.
const char* const sizes[] = {"1002x762", "642x362", "1280x720", "34x18"};
const char* const childFolder = "KAVO_VIDEO_FRAME_FOLDER";

// A second of FFmpeg's test picture at that size, in H.264 as the recorder writes it.
void writeTestVideo(const QString& path, const QString& size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30", "-t", "1",
                  "-pix_fmt", "yuv420p", "-c:v", "libx264", path});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
}

void decodeEach(const QDir& folder)
{
    for (const char* size : sizes) {
        SCOPED_TRACE(size);
        const QStringList sides = QString::fromLatin1(size).split(u'x');
        const QImage frame = VideoFrame::at(folder.filePath(QString::fromLatin1(size) + QStringLiteral(".mp4")), 0);
        EXPECT_EQ(frame.size(), QSize(sides[0].toInt(), sides[1].toInt()));
    }
}

// The scaler writes whole vector blocks: a full-size frame must still land in its own picture
// and nowhere past it. FFmpeg's code is not instrumented by the sanitizers, so the decoding
// runs again in a child of this program with glibc's heap checks, which abort on a write past
// the end of a block when it is freed.
TEST(VideoFrameTest, AFullSizeFrameOfAnyWidthIsDecodedIntoItsOwnPicture)
{
    if (qEnvironmentVariableIsSet(childFolder)) {
        decodeEach(QDir(qEnvironmentVariable(childFolder)));
        return;
    }
    QTemporaryDir folder;
    for (const char* size : sizes)
        ASSERT_NO_FATAL_FAILURE(writeTestVideo(folder.filePath(QString::fromLatin1(size) + QStringLiteral(".mp4")),
                                               QString::fromLatin1(size)));
    decodeEach(QDir(folder.path()));

#if !defined(__SANITIZE_ADDRESS__)
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childFolder), folder.path());
    // Without the library the loader says so and runs the child unchecked.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("libc_malloc_debug.so.0"));
    environment.insert(QStringLiteral("MALLOC_CHECK_"), QStringLiteral("3"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=VideoFrameTest.AFullSizeFrameOfAnyWidthIsDecodedIntoItsOwnPicture")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().constData();
#endif
}

} // namespace
} // namespace kavo::test
