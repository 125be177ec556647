#include "CaptureFixture.h"

#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/WriterError.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdio>

#include <sys/stat.h>

namespace kavo::test {

namespace {

const QString couldNotFinish = QStringLiteral("Capture could not finish. Any saved video remains in Movies/Kavo.");
const QString systemStopped = QStringLiteral(
    "The system stopped the capture. Recording stopped; the local capture was saved. Approve a new recording to continue.");

int mode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace

using CaptureStop = CaptureFixture;

TEST_F(CaptureStop, StopFinishesValidatesAndKeepsItsResult)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    clock.advance(400ms);
    const QString stopped = runTask(capture->stop());
    EXPECT_EQ(stopped, file());
    EXPECT_EQ(capture->durationMs(), 500) << "from the first frame to the stop";
    EXPECT_EQ(mode(stopped), 0600);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);

    // Later calls give the same file and touch nothing again.
    QFile::setPermissions(stopped, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(runTask(capture->stop()), stopped);
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_EQ(mode(stopped), 0640);
    EXPECT_TRUE(capture->started()) << "kept until the next start";
}

TEST_F(CaptureStop, SeveralCallersShareOneStop)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    auto first = launch(capture->stop());
    auto second = launch(capture->stop());
    auto third = launch(capture->stop());
    ASSERT_TRUE(spinUntil([&] { return first.done() && second.done() && third.done(); }));
    for (const auto* running : {&first, &second, &third}) {
        EXPECT_EQ(running->error(), nullptr) << qPrintable(errorText(running->error()));
        EXPECT_EQ(running->outcome->value, file());
    }
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
}

TEST_F(CaptureStop, StopBeforeAnyStartFailsEveryTime)
{
    for (int i = 0; i < 2; ++i) {
        EXPECT_THROW(
            {
                try {
                    runTask(capture->stop());
                } catch (const KavoError& error) {
                    EXPECT_EQ(error.message(), couldNotFinish);
                    throw;
                }
            },
            KavoError);
    }
    EXPECT_TRUE(screen.streams.isEmpty());
}

TEST_F(CaptureStop, AStreamStoppedAfterTheFirstFrameIsToldToBothCallbacksInOrder)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    screen.lastStream()->failWith(
        std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, QStringLiteral("server gone"))));
    ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, QStringList({QStringLiteral("error: server gone"), QStringLiteral("text: ") + systemStopped}));
    EXPECT_TRUE(capture->stream()) << "the controller does not stop itself";

    // The writer itself is fine: the stop still gives the file.
    clock.advance(200ms);
    EXPECT_EQ(runTask(capture->stop()), file());
    EXPECT_EQ(capture->durationMs(), 300);
    EXPECT_EQ(told.size(), 2);
}

TEST_F(CaptureStop, AWriterFailureAfterTheFirstFrameIsToldAndNamesTheStop)
{
    ASSERT_EQ(record(display(64, 36)), nullptr);
    const auto writer = writers.back();
    writer->queue().sync([&] {
        writer->onFailure(std::make_exception_ptr(WriterError(WriterError::encodingFailed, QStringLiteral("broken"))));
    });
    ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, QStringList({QStringLiteral("error: broken"), QStringLiteral("text: broken")}));

    // Finishing works, validation does not: the failure's own text.
    QFile::remove(file());
    try {
        runTask(capture->stop());
        ADD_FAILURE() << "the stop succeeded";
    } catch (const KavoError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("broken"));
    }
}

TEST_F(CaptureStop, AFileThatDoesNotReadBackAsAVideoWithADurationFailsTheStop)
{
    // Something else takes the file's name while the writer writes on (to its own, unlinked
    // file): what is checked is what lies at the name.
    struct Case {
        const char* what;
        QByteArray format; // of the image put in its place; empty: bytes that are no media
        QString text;
    } cases[] = {
        {"a still image has no duration", "PNG", couldNotFinish + QStringLiteral(" The saved capture is incomplete.")},
        {"not media at all", {}, couldNotFinish + QStringLiteral(" The saved capture could not be read")},
    };
    for (const Case& c : cases) {
        QFile::remove(file());
        ASSERT_EQ(record(display(64, 36)), nullptr) << c.what;
        const QString other = directory.filePath(QStringLiteral("other"));
        if (c.format.isEmpty()) {
            QFile garbage(other);
            ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
            garbage.write(QByteArray(4096, 'x'));
        } else {
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::gray);
            ASSERT_TRUE(image.save(other, c.format.constData()));
        }
        ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file()).constData()), 0);
        clock.advance(100ms);
        EXPECT_TRUE(errorText(stopError()).startsWith(c.text)) << c.what << ": " << qPrintable(errorText(stopError()));
        EXPECT_EQ(capture->durationMs(), 0) << c.what;
    }
}

TEST_F(CaptureStop, AStopDuringTheFirstFrameWaitEndsTheWait)
{
    scriptStream = [](FakeScreenCaptureStream&) {};
    auto start = launch(capture->start(display(64, 36), file()));
    poll();
    auto stop = launch(capture->stop());
    ASSERT_TRUE(spinUntil([&] { return stop.done(); }));
    EXPECT_EQ(errorText(stop.error()), couldNotFinish + QStringLiteral(" The recording has no frames."));

    // The wait sees at its next pass that its recording was stopped and fails with the start's
    // own text, not a cancellation's, leaving the stop's result to the stop.
    poll();
    ASSERT_TRUE(start.done());
    EXPECT_EQ(errorText(start.error()), QStringLiteral("Recording did not start. Check screen recording permission."));
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_FALSE(capture->stream());
    EXPECT_EQ(errorText(stopError()), couldNotFinish + QStringLiteral(" The recording has no frames."));
}

// Ending the stream may fail; its error is ignored: the stop still finishes the file, and a
// failed start still fails with its own error.
TEST_F(CaptureStop, AStreamWhoseStopFailsStillEndsTheRecording)
{
    const auto refused = std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, {}));
    ASSERT_EQ(record(display(64, 36)), nullptr);
    screen.lastStream()->stopError = refused;
    clock.advance(400ms);
    EXPECT_EQ(runTask(capture->stop()), file());
    EXPECT_EQ(capture->durationMs(), 500);
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());

    scriptStream = [refused](FakeScreenCaptureStream& stream) { stream.stopError = refused; };
    QFile::remove(file());
    auto start = launch(capture->start(display(64, 36), file()));
    for (int i = 0; i < Capture::firstFramePolls && !start.done(); ++i)
        poll();
    ASSERT_TRUE(start.done());
    EXPECT_EQ(errorText(start.error()), QStringLiteral("Recording did not start. Check screen recording permission."));
    EXPECT_EQ(screen.lastStream()->stopCount(), 1);
    EXPECT_FALSE(capture->stream());
}

TEST_F(CaptureStop, AStartThatFailsEarlyForgetsTheLastRecording)
{
    // A window recording with a timeline and a failure told during it.
    screen.content.windows = {{7, QStringLiteral("Window"),
                               ShareableApplication{QStringLiteral("test.app"), QStringLiteral("Test"), 42},
                               QRectF(100, 100, 640, 360), true}};
    screen.content.displays = {{1, QRectF(0, 0, 1920, 1080)}};
    windows.setWindows({{7, 42, QRectF(100, 100, 640, 360), 0, 1.0, QStringLiteral("Window"), true}});
    ASSERT_EQ(record(windowSource(7, {100, 100, 640, 360})), nullptr);
    ASSERT_TRUE(spinUntil([&] { return !capture->layers().samples.isEmpty(); }));
    screen.lastStream()->failWith(std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, {})));
    ASSERT_TRUE(spinUntil([&] { return capture->failure() != nullptr; }));
    clock.advance(100ms);
    ASSERT_EQ(runTask(capture->stop()), file());
    ASSERT_GT(capture->durationMs(), 0);

    // The next start fails before a writer is attached.
    capture->canEncode = [](const CaptureEncoding&) { return false; };
    EXPECT_EQ(errorText(record(display(64, 36))), QStringLiteral("This computer cannot encode a video of this source."));
    EXPECT_EQ(capture->durationMs(), 0);
    EXPECT_FALSE(capture->started());
    EXPECT_FALSE(capture->startedMonotonic());
    EXPECT_EQ(capture->failure(), nullptr);
    EXPECT_TRUE(capture->layers().samples.isEmpty());
    try {
        runTask(capture->stop());
        ADD_FAILURE() << "the last recording's file was given again";
    } catch (const KavoError& error) {
        EXPECT_EQ(error.message(), couldNotFinish);
    }
}

} // namespace kavo::test
