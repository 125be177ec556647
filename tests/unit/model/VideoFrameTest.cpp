#include "Kavo/model/VideoFrame.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// A second of FFmpeg's test picture at that size, in H.264 as the recorder writes it.
QString testVideo(const QTemporaryDir& folder, const QString& size)
{
    const QString path = folder.filePath(size + QStringLiteral(".mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=30", "-t", "1",
                  "-pix_fmt", "yuv420p", "-c:v", "libx264", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().constData();
    return path;
}

// Full-size frames of every width: the scaler writes whole vector blocks, so a row whose
// width is no multiple of them must not run past the end of the picture.
TEST(VideoFrameTest, AFullSizeFrameOfAnyWidthIsDecodedIntoItsOwnPicture)
{
    QTemporaryDir folder;
    for (const char* size : {"1002x762", "642x362", "1280x720", "34x18"}) {
        SCOPED_TRACE(size);
        const QString file = testVideo(folder, QString::fromLatin1(size));
        const QImage frame = VideoFrame::at(file, 0);
        const QStringList sides = QString::fromLatin1(size).split(u'x');
        EXPECT_EQ(frame.size(), QSize(sides[0].toInt(), sides[1].toInt()));
    }
}

} // namespace
} // namespace kavo::test
