// The session scripts/run plays without a display, played here on the test desktop by the same
// program, and what it leaves checked: the recording the service received plays for the 5 s
// recorded and is the library's file byte for byte; the outline names the fixture's controls;
// every step left a screenshot.
#include "KavoProgram.h"

#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(RunSessionTest, TheSessionLeavesThePlayableRecordingTheOutlineAndTheSteps)
{
    QTemporaryDir folder;
    QProcess session;
    session.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray said;
    QObject::connect(&session, &QProcess::readyRead, &session, [&] { said += session.readAll(); });
    session.start(QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/programs/kavo_run_session"),
                  {"--kavo", KavoProgram::executable(), "--out", folder.path()});
    ASSERT_TRUE(spinUntil([&] { return session.state() == QProcess::NotRunning; }, 240s)) << said.constData();
    ASSERT_EQ(session.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(session.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.contains("session: folder " + folder.path().toUtf8())) << said.constData();

    const QString uploaded = folder.filePath(QStringLiteral("recording.mp4"));
    const Mp4Probe video = Mp4Probe::read(uploaded);
    ASSERT_TRUE(video.opened);
    EXPECT_GT(video.frameCount, 0);
    EXPECT_NEAR(video.duration, 5.0, 0.5);
    const QStringList kept = QDir(folder.filePath(QStringLiteral("profile/Movies/Kavo")))
                                 .entryList({QStringLiteral("Kavo-*.mp4")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("profile/Movies/Kavo/") + kept.first())), contents(uploaded))
        << "the service's copy differs from the library's file";

    const QByteArray outline = contents(folder.filePath(QStringLiteral("outline.txt")));
    EXPECT_TRUE(outline.contains("button \"Save\"")) << outline.constData();
    EXPECT_TRUE(outline.contains("textbox \"Name\"")) << outline.constData();
    EXPECT_TRUE(outline.contains("textbox \"Password\" secure")) << outline.constData();
    // The click on Save was reported by the fixture, or the step would have failed.
    EXPECT_TRUE(said.contains("pointer click on Save: ok"));

    for (const char* still : {"recording-first-frame.png", "agent-screenshot.png"})
        EXPECT_FALSE(QImage(folder.filePath(QString::fromLatin1(still))).isNull()) << still;

    const QStringList steps = QDir(folder.path()).entryList({QStringLiteral("step-*.png")}, QDir::Files);
    EXPECT_GE(steps.size(), 10) << steps.join(u' ').toStdString();
    for (const QString& step : steps)
        EXPECT_GT(QFileInfo(folder.filePath(step)).size(), 1000) << step.toStdString();
}

} // namespace
} // namespace kavo::test
