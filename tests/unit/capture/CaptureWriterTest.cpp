#include "Kavo/capture/CaptureWriter.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/SystemClock.h"
#include "Kavo/platform/WriterError.h"

#include "fakes/FakeScreenCaptureStream.h"
#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <optional>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kavo {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using test::FakeScreenCaptureStream;
using test::Mp4Header;
using test::Mp4Probe;

constexpr double oneFrame = 1.0 / 60;
// Host-clock times of the scripted stream start far from zero, as real ones do.
constexpr nanoseconds origin = 7200s;
// The script delivers frames faster than real time; an input this deep never fills, so every
// accepted frame is written and the counts are exact.
constexpr int roomyInput = 100000;

CaptureEncoding smallEncoding()
{
    return CaptureEncoding{CaptureGeometry{320, 240}, CaptureEncoding::bitrateFor(320, 240), false};
}

// A frame whose picture differs with `seed`, so that the encoder has real work to do.
CaptureFrame movingFrame(nanoseconds time, int seed, int width = 320, int height = 240)
{
    auto pixels = FrameBuffer::make(PixelFormat::nv12, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels->plane(0)[y * pixels->strides[0] + x] = std::uint8_t(16 + ((x + y + seed * 7) % 200));
    std::fill(pixels->data.begin() + pixels->offsets[1], pixels->data.end(), std::uint8_t(128));
    return CaptureFrame{FrameStatus::complete, origin + time, pixels};
}

CaptureFrame whiteFrame(nanoseconds time, PixelFormat format, int width, int height)
{
    auto pixels = FrameBuffer::make(format, width, height);
    if (format == PixelFormat::bgra) {
        std::fill(pixels->data.begin(), pixels->data.end(), std::uint8_t(255));
    } else {
        std::fill(pixels->data.begin(), pixels->data.begin() + pixels->offsets[1], std::uint8_t(235));
        std::fill(pixels->data.begin() + pixels->offsets[1], pixels->data.end(), std::uint8_t(128));
    }
    return CaptureFrame{FrameStatus::complete, origin + time, pixels};
}

// One writer fed by a scripted stream; callbacks are counted where they run.
class Recording {
public:
    // Scripted: the frames' times are the script's, not the host clock's, so the writer never
    // repeats a picture on its own while the script pauses.
    Recording(const QString& path, const CaptureEncoding& encoding = smallEncoding(), int capacity = roomyInput,
              CaptureWriter::Source source = CaptureWriter::Source::scripted)
        : writer(std::make_shared<CaptureWriter>(path, encoding, capacity, source))
        , stream(ContentFilter::forDisplay(1, QRectF(0, 0, 320, 240)), StreamConfiguration{}, nullptr)
    {
        stream.addOutput(writer, writer->queue());
        writer->onFirstFrame = [this] {
            onQueue = onQueue && writer->queue().isCurrent();
            firstFrames++;
            firstFrameAfter = delivered.load();
        };
        writer->onFailure = [this](std::exception_ptr error) {
            onQueue = onQueue && writer->queue().isCurrent();
            failures.push_back(error);
            failureCount++;
        };
    }

    void deliver(const CaptureFrame& frame)
    {
        delivered++;
        stream.deliverAndWait(frame);
    }

    // Frames at 60 fps from `from` for `duration`, with moving content.
    void deliverRun(milliseconds from, milliseconds duration)
    {
        const int first = int(from.count() * 60 / 1000);
        for (int i = first; i < first + int(duration.count() * 60 / 1000); ++i)
            deliver(movingFrame(nanoseconds(1s) * i / 60, i));
    }

    // Finishes at `end` after the origin; the error's text, or nothing when it completed.
    std::optional<QString> finish(nanoseconds end)
    {
        try {
            test::runTask(writer->finish(origin + end));
            return std::nullopt;
        } catch (const std::exception& error) {
            return describe(error);
        }
    }

    std::shared_ptr<CaptureWriter> writer;
    FakeScreenCaptureStream stream;
    std::atomic<int> delivered = 0;
    std::atomic<int> firstFrames = 0;
    std::atomic<int> firstFrameAfter = 0;
    std::atomic<int> failureCount = 0;
    std::atomic<bool> onQueue = true;
    std::vector<std::exception_ptr> failures;
};

class CaptureWriterTest : public testing::Test {
protected:
    QString file(const char* name = "capture.mp4") const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

// A frame of the script: time in ms after the origin (none: no valid time), status, pixels.
struct ScriptedFrame {
    std::optional<int> ms;
    FrameStatus status = FrameStatus::complete;
    bool pixels = true;
};

CaptureFrame scripted(const ScriptedFrame& f, int seed)
{
    CaptureFrame frame = movingFrame(milliseconds(f.ms.value_or(0)), seed);
    frame.status = f.status;
    if (!f.ms)
        frame.time.reset();
    if (!f.pixels)
        frame.pixels.reset();
    return frame;
}

struct AcceptanceCase {
    const char* name;
    std::vector<ScriptedFrame> frames;
    int finishMs;
    int capacity = roomyInput;
    // Expected: the error finish throws (none: the file is complete), then for a complete
    // file its frames and duration, and after how many deliveries onFirstFrame fired.
    std::optional<const char*> error;
    int written = 0;
    double duration = 0;
    int firstFrameAfter = 0;
};

const AcceptanceCase acceptanceCases[] = {
    {"idleAndBlankBeforeFirstComplete",
     {{0, FrameStatus::idle}, {17, FrameStatus::blank}, {33}, {50}, {67}},
     100, roomyInput, std::nullopt, 3, 0.067, 3},
    {"otherStatusesNeverWritten",
     {{0}, {17, FrameStatus::suspended}, {33, FrameStatus::started}, {50, FrameStatus::stopped}, {67}},
     100, roomyInput, std::nullopt, 2, 0.100, 1},
    {"equalTimeSkipped", {{0}, {17}, {17}, {33}}, 50, roomyInput, std::nullopt, 3, 0.050, 1},
    {"earlierTimeSkipped", {{0}, {33}, {17}, {50}}, 67, roomyInput, std::nullopt, 3, 0.067, 1},
    {"frameWithoutTimeOrPixelsSkipped",
     {{std::nullopt}, {0, FrameStatus::complete, false}, {17}, {33}},
     50, roomyInput, std::nullopt, 2, 0.033, 3},
    // The file ends at the last frame, not before it.
    {"finishEarlierThanLastFrame",
     {{0}, {100}, {200}, {300}, {400}, {500}},
     200, roomyInput, std::nullopt, 6, 0.500, 1},
    {"finishBeforeAnyFrame", {}, 100, roomyInput, "The recording has no frames."},
    {"onlyIdleFrames", {{0, FrameStatus::idle}, {17, FrameStatus::blank}}, 100,
     roomyInput, "The recording has no frames."},
    // The encoder's input is full from the start: the session starts, but no frame is written
    // and onFirstFrame never fires.
    {"inputNeverReady", {{0}, {17}, {33}}, 100, 0, "The recording has no frames."},
};

// The first complete frame is refused as not ready; the timeline starts at its time all the
// same, and the first written frame opens the picture.
TEST(CaptureWriterTimeline, StartsAtAFirstFrameRefusedAsNotReady)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.mp4"));
    {
        Recording recording(path, smallEncoding(), 0);
        recording.deliver(movingFrame(0ms, 0));
        EXPECT_EQ(recording.firstFrames, 0);
        recording.writer->setInputCapacity(roomyInput);
        recording.deliver(movingFrame(17ms, 1));
        recording.deliver(movingFrame(33ms, 2));
        ASSERT_EQ(recording.finish(50ms), std::nullopt);
        EXPECT_EQ(recording.firstFrames, 1);
        EXPECT_EQ(recording.firstFrameAfter, 2);
    }
    const Mp4Probe probe = Mp4Probe::read(path);
    EXPECT_EQ(probe.frameCount, 2);
    EXPECT_NEAR(probe.duration, 0.050, 1e-4) << "from the refused frame to the end";
    ASSERT_EQ(probe.packetTimes.size(), 2u);
    EXPECT_EQ(probe.packetTimes[0], 0.0);
    EXPECT_NEAR(probe.packetTimes[1], 0.033, 1e-4);
}

} // namespace

class CaptureWriterAcceptance : public CaptureWriterTest, public testing::WithParamInterface<AcceptanceCase> {};

TEST_P(CaptureWriterAcceptance, WritesOnlyAcceptedFrames)
{
    const AcceptanceCase& c = GetParam();
    const QString path = file();
    {
        Recording recording(path, smallEncoding(), c.capacity);
        for (size_t i = 0; i < c.frames.size(); ++i)
            recording.deliver(scripted(c.frames[i], int(i)));
        const auto error = recording.finish(milliseconds(c.finishMs));

        EXPECT_TRUE(recording.onQueue);
        EXPECT_EQ(recording.failureCount, 0);
        if (c.error) {
            EXPECT_EQ(error, QString::fromUtf8(*c.error));
            EXPECT_EQ(recording.firstFrames, 0);
            EXPECT_FALSE(QFile::exists(path)) << "a file without frames is removed";
            return;
        }
        ASSERT_EQ(error, std::nullopt);
        EXPECT_EQ(recording.firstFrames, 1);
        EXPECT_EQ(recording.firstFrameAfter, c.firstFrameAfter);
    }
    const Mp4Probe probe = Mp4Probe::read(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frameCount, c.written);
    EXPECT_NEAR(probe.duration, c.duration, oneFrame);
    ASSERT_FALSE(probe.packetTimes.empty());
    EXPECT_EQ(probe.packetTimes.front(), 0.0) << "the timeline starts at the first written frame";
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureWriterAcceptance, testing::ValuesIn(acceptanceCases),
                         [](const testing::TestParamInfo<AcceptanceCase>& info) { return info.param.name; });

// What a player and the uploader see of a normal recording, with an idle stretch in the middle:
// an ordinary MP4 whose header declares the stop time, its index before the media.
TEST_F(CaptureWriterTest, FileReadsBackAsHighProfileBt709WithTheStopTime)
{
    const QString path = file();
    {
        Recording recording(path);
        recording.deliverRun(0ms, 2500ms);
        // The screen stays still from 2.5 s to 5.2 s: no frames at all.
        recording.deliverRun(5200ms, 1500ms);
        EXPECT_EQ(recording.finish(6800ms), std::nullopt);
    }
    const Mp4Probe probe = Mp4Probe::read(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.codec, QStringLiteral("h264"));
    EXPECT_EQ(probe.profile, QStringLiteral("High"));
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 240);
    EXPECT_EQ(probe.hasBFrames, 0);
    EXPECT_EQ(probe.primaries, QStringLiteral("bt709"));
    EXPECT_EQ(probe.transfer, QStringLiteral("bt709"));
    EXPECT_EQ(probe.matrix, QStringLiteral("bt709"));
    EXPECT_EQ(probe.range, QStringLiteral("tv"));
    EXPECT_NEAR(probe.duration, 6.8, 1e-4);
    // The still stretch passes a key frame's due time: the last picture is repeated there.
    EXPECT_EQ(probe.frameCount, 150 + 1 + 90);

    const Mp4Header header = Mp4Header::read(path);
    EXPECT_FALSE(header.fragmented());
    EXPECT_TRUE(header.indexFirst()) << "moov before mdat, so it plays while it downloads";
    EXPECT_NEAR(header.movieDuration, 6.8, 1e-4);
    EXPECT_NEAR(header.trackDuration, 6.8, 1e-4);
}

// When the ordinary file cannot be made, the fragmented recording stays as it was written:
// complete and playable, only without the duration in its header. A folder at the finishing
// name stops the rewrite for root too.
TEST_F(CaptureWriterTest, AFailedRewriteKeepsTheFragmentedRecording)
{
    const QString path = file();
    const QFileInfo info(path);
    const QString finishing = info.dir().filePath(QStringLiteral(".%1.finishing").arg(info.fileName()));
    ASSERT_TRUE(QDir().mkdir(finishing));
    {
        Recording recording(path);
        recording.deliverRun(0ms, 3000ms);
        EXPECT_EQ(recording.finish(3000ms), std::nullopt) << "the recording itself is complete";
    }
    const Mp4Probe probe = Mp4Probe::read(path);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.frameCount, 180);
    EXPECT_NEAR(probe.duration, 3.0, 1e-3);
    EXPECT_TRUE(Mp4Header::read(path).fragmented());
    EXPECT_TRUE(QFileInfo(finishing).isDir()) << "what stood at the finishing name is left alone";
}

struct KeyFrameCase {
    const char* name;
    std::vector<int> frameMs; // complete frames; a negative entry -n is a run of 60 fps frames for n ms
    int finishMs;
    std::vector<double> keyFrames; // seconds
    int written;
};

// Due 2 s after the last key frame less two frame intervals (1.9667 s).
const KeyFrameCase keyFrameCases[] = {
    // Busy: the frame at the due time takes it; x264 adds none of its own.
    {"busy", {-6000}, 6000, {0, 118 / 60.0, 236 / 60.0, 354 / 60.0}, 360},
    // Sparse: each time the next frame lies past the bound, the last picture is repeated at the
    // due time.
    {"sparse", {0, 1500, 2900, 3000, 6500}, 7000, {0, 118 / 60.0, 236 / 60.0, 354 / 60.0}, 8},
    // A frame inside the last interval before the bound is the key frame itself.
    {"justBeforeTheBound", {0, 1990, 3000}, 3500, {0, 1.99}, 3},
};

class CaptureWriterKeyFrames : public CaptureWriterTest, public testing::WithParamInterface<KeyFrameCase> {};

TEST_P(CaptureWriterKeyFrames, FallAtMostTwoSecondsApartByPresentationTime)
{
    const KeyFrameCase& c = GetParam();
    const QString path = file();
    {
        Recording recording(path);
        int seed = 0;
        for (int ms : c.frameMs) {
            if (ms < 0)
                recording.deliverRun(0ms, milliseconds(-ms));
            else
                recording.deliver(movingFrame(milliseconds(ms), seed++));
        }
        ASSERT_EQ(recording.finish(milliseconds(c.finishMs)), std::nullopt);
    }
    const Mp4Probe probe = Mp4Probe::read(path);
    EXPECT_EQ(probe.frameCount, c.written);
    ASSERT_EQ(probe.keyFrameTimes.size(), c.keyFrames.size());
    for (size_t i = 0; i < c.keyFrames.size(); ++i)
        EXPECT_NEAR(probe.keyFrameTimes[i], c.keyFrames[i], 1e-4) << "key frame " << i;
    EXPECT_LE(probe.longestKeyFrameGap(), 2.0 + 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureWriterKeyFrames, testing::ValuesIn(keyFrameCases),
                         [](const testing::TestParamInfo<KeyFrameCase>& info) { return info.param.name; });

// A screen that does not change sends no frame at all after its first: the writer repeats the
// picture when the key frame falls due, which puts the fragment before it on disk. What is on
// disk meanwhile is what a crash would leave.
TEST_F(CaptureWriterTest, IdleLiveRecordingReachesTheDiskWithinTwoSeconds)
{
    const QString path = file();
    Recording recording(path, smallEncoding(), CaptureWriter::defaultInputCapacity, CaptureWriter::Source::live);
    recording.deliver(movingFrame(SystemClock::hostTime() - origin, 0));
    const QString crash = file("crash.mp4");
    auto crashCopy = [&] {
        QFile::remove(crash);
        QFile::copy(path, crash);
        return Mp4Probe::read(crash);
    };
    ASSERT_TRUE(test::spinUntil([&] { return crashCopy().frameCount >= 1; }, 15s)) << "nothing reached the disk";
    const Mp4Probe probe = crashCopy();
    EXPECT_NEAR(probe.duration, 118 / 60.0, 1e-3) << "the first picture, until the repeated key frame";
    EXPECT_EQ(recording.finish(SystemClock::hostTime() - origin), std::nullopt);
}

// A crash leaves the file without its end; the fragments before the cut still play.
TEST_F(CaptureWriterTest, FileCutOffMidwayStillDecodesItsFirstFragments)
{
    const QString path = file();
    Recording recording(path);
    recording.deliverRun(0ms, 6000ms);
    // Key frames at 0, 1.97, 3.93 and 5.9 s: three fragments are on disk once the encoder has
    // had them, the last one (from 5.9 s) only at the end.
    const QString cut = file("cut.mp4");
    auto crashCopy = [&] {
        QFile::remove(cut);
        QFile::copy(path, cut);
        return Mp4Probe::read(cut);
    };
    ASSERT_TRUE(test::spinUntil([&] { return crashCopy().frameCount >= 354; }));
    const Mp4Probe probe = crashCopy();
    EXPECT_EQ(probe.frameCount, 354);
    EXPECT_NEAR(probe.duration, 354 / 60.0, 1e-3);
    EXPECT_EQ(recording.finish(6000ms), std::nullopt);
}

struct FormatCase {
    const char* name;
    PixelFormat format;
    int width;
    int height;
};

class CaptureWriterFormats : public CaptureWriterTest, public testing::WithParamInterface<FormatCase> {};

// Any stream's frames are taken: the configured NV12, composed BGRA, or another size; white stays
// white in video range (luma 235), so no range or matrix is mixed up on the way.
TEST_P(CaptureWriterFormats, ConvertsToVideoRangeAtTheEncodingSize)
{
    const FormatCase& c = GetParam();
    const QString path = file();
    {
        Recording recording(path);
        for (int i = 0; i < 10; ++i)
            recording.deliver(whiteFrame(milliseconds(i * 17), c.format, c.width, c.height));
        ASSERT_EQ(recording.finish(200ms), std::nullopt);
    }
    const Mp4Probe probe = Mp4Probe::read(path);
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 240);
    EXPECT_EQ(probe.frameCount, 10);
    EXPECT_NEAR(probe.firstFrameLuma, 235, 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureWriterFormats,
                         testing::Values(FormatCase{"nv12", PixelFormat::nv12, 320, 240},
                                         FormatCase{"bgra", PixelFormat::bgra, 320, 240},
                                         FormatCase{"nv12Larger", PixelFormat::nv12, 640, 480},
                                         FormatCase{"bgraSmaller", PixelFormat::bgra, 160, 120}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// The file cannot grow (as on a full disk): the failure is reported once, later frames are
// ignored, finish throws that first failure and cancel leaves what was written.
TEST_F(CaptureWriterTest, WriteFailureIsReportedOnceAndFinishThrowsIt)
{
    const QString path = file();
    Recording recording(path);
    recording.deliverRun(0ms, 500ms);

    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = QFileInfo(path).size() + 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    // The first fragment is written when the key frame at 2 s comes.
    recording.deliverRun(500ms, 2500ms);
    EXPECT_TRUE(test::spinUntil([&] { return recording.failureCount > 0; }));
    recording.deliverRun(3000ms, 500ms);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(recording.failureCount, 1);
    EXPECT_TRUE(recording.onQueue);
    ASSERT_EQ(recording.failures.size(), 1u);
    try {
        std::rethrow_exception(recording.failures.front());
    } catch (const WriterError& error) {
        EXPECT_EQ(error.code(), WriterError::writeFailed);
        EXPECT_EQ(error.description(), QStringLiteral("The recording's file could not be written: File too large."));
    }
    EXPECT_EQ(recording.finish(4000ms),
              QStringLiteral("The recording's file could not be written: File too large."));
    recording.writer->cancel();
    EXPECT_TRUE(QFile::exists(path)) << "what was written before the failure stays";
    EXPECT_EQ(recording.failureCount, 1);
}

TEST_F(CaptureWriterTest, CancelAfterCompletionLeavesTheFile)
{
    const QString path = file();
    Recording recording(path);
    recording.deliverRun(0ms, 200ms);
    ASSERT_EQ(recording.finish(200ms), std::nullopt);
    recording.writer->cancel();
    recording.deliver(movingFrame(300ms, 1));
    EXPECT_EQ(Mp4Probe::read(path).frameCount, 12);
}

TEST_F(CaptureWriterTest, CancelRemovesThePartialFileAndRefusesFrames)
{
    const QString path = file();
    Recording recording(path);
    recording.deliverRun(0ms, 300ms);
    recording.writer->cancel();
    EXPECT_FALSE(QFile::exists(path));
    recording.deliver(movingFrame(400ms, 1));
    EXPECT_EQ(recording.failureCount, 0);
    EXPECT_EQ(recording.finish(500ms), QStringLiteral("The recording has no frames."));
}

// The writer removes only the file it made, never one put in its place.
TEST_F(CaptureWriterTest, CancelLeavesAFileThatReplacedItsOwn)
{
    const QString path = file();
    Recording recording(path);
    recording.deliverRun(0ms, 100ms);
    ASSERT_TRUE(QFile::rename(path, file("moved.mp4")));
    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
    other.close();

    recording.writer->cancel();
    EXPECT_TRUE(QFile::exists(path));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
}

TEST_F(CaptureWriterTest, ExistingFileIsRefusedAndLeftAlone)
{
    const QString path = file();
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier recording");
    existing.close();

    try {
        CaptureWriter writer(path, smallEncoding());
        FAIL() << "an existing file was opened";
    } catch (const WriterError& error) {
        EXPECT_EQ(error.code(), WriterError::fileExists);
    }
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("an earlier recording"));
}

// Even with a permissive umask the video is never readable by others, not while it is written.
TEST_F(CaptureWriterTest, FileHasMode0600FromTheStart)
{
    const QString path = file();
    const mode_t previous = umask(0);
    Recording recording(path);
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    recording.deliverRun(0ms, 100ms);
    ASSERT_EQ(recording.finish(100ms), std::nullopt);
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An encoding no encoder takes (H.264 4:2:0 needs even sizes) leaves no file behind.
TEST_F(CaptureWriterTest, EncodingNoEncoderTakesThrowsAndLeavesNoFile)
{
    const QString path = file();
    const CaptureEncoding odd{CaptureGeometry{321, 241}, 1'000'000, false};
    EXPECT_FALSE(CaptureWriter::canEncode(odd));
    try {
        CaptureWriter writer(path, odd);
        FAIL() << "an odd size was accepted";
    } catch (const KavoError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("This computer cannot encode the recording."));
    }
    EXPECT_FALSE(QFile::exists(path));
}

namespace {
QCoro::Task<QThread*> finishAndSayWhere(CaptureWriter& writer, nanoseconds end)
{
    co_await writer.finish(end);
    co_return QThread::currentThread();
}
} // namespace

TEST_F(CaptureWriterTest, FinishResumesOnTheAwaitingThread)
{
    Recording recording(file());
    recording.deliverRun(0ms, 100ms);
    EXPECT_EQ(test::runTask(finishAndSayWhere(*recording.writer, origin + 100ms)), QThread::currentThread());
}

// A stream's queued frame may hold the last reference, so the writer can end on its own queue.
TEST_F(CaptureWriterTest, WriterDroppedOnItsOwnQueueShutsDownCleanly)
{
    const QString path = file();
    auto writer = std::make_shared<CaptureWriter>(path, smallEncoding(), roomyInput);
    FakeScreenCaptureStream stream(ContentFilter::forDisplay(1, QRectF(0, 0, 320, 240)), StreamConfiguration{}, nullptr);
    for (int i = 0; i < 5; ++i) {
        const CaptureFrame frame = movingFrame(milliseconds(i * 17), i);
        writer->queue().sync([&] { writer->stream(stream, frame); });
    }
    std::atomic<bool> dropped = false;
    writer->queue().async([last = std::move(writer), &dropped]() mutable {
        last.reset();
        dropped = true;
    });
    EXPECT_TRUE(test::spinUntil([&] { return dropped.load(); }));
    // Abandoned, not removed: what was written stays, as after a crash.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(CaptureWriterTest, ConfiguresTheStreamForItsEncoding)
{
    CaptureWriter writer(file(), smallEncoding());
    StreamConfiguration configuration;
    configuration.pixelFormat = PixelFormat::bgra;
    configuration.showsCursor = false;
    configuration.queueDepth = 6;
    writer.configure(configuration);
    EXPECT_EQ(configuration.width, 320);
    EXPECT_EQ(configuration.height, 240);
    EXPECT_EQ(configuration.pixelFormat, PixelFormat::nv12);
    EXPECT_EQ(configuration.colorMatrix, ColorMatrix::bt709);
    EXPECT_EQ(configuration.colorSpace, ColorSpace::sRGB);
    EXPECT_EQ(configuration.minimumFrameInterval, nanoseconds(1s) / 60);
    EXPECT_FALSE(configuration.showsCursor) << "nothing else is touched";
    EXPECT_EQ(configuration.queueDepth, 6);
    EXPECT_EQ(writer.queue().label(), QStringLiteral("dev.kavo.Kavo.capture-writer"));
    writer.cancel();
}

TEST(CaptureWriterProbe, SoftwareEncoderTakesTheLadderAndMaxWidthRefuses)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const CaptureEncoding fullHD{{1920, 1080}, 4000000, false};
    const CaptureEncoding wide{{2560, 1440}, 6000000, false};
    EXPECT_TRUE(CaptureWriter::canEncode(fullHD, settings));
    EXPECT_TRUE(CaptureWriter::canEncode(wide, settings));

    settings.setValue(QStringLiteral("captureMaxWidth"), 1920);
    EXPECT_TRUE(CaptureWriter::canEncode(fullHD, settings)) << "a width equal to the limit passes";
    EXPECT_FALSE(CaptureWriter::canEncode(wide, settings));

    settings.setValue(QStringLiteral("captureMaxWidth"), QStringLiteral("narrow"));
    EXPECT_TRUE(CaptureWriter::canEncode(wide, settings)) << "a value that is not an integer is ignored";

    // The limit as the settings file stores it, read back from disk.
    settings.setValue(QStringLiteral("captureMaxWidth"), 1280);
    settings.sync();
    QSettings reread(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    EXPECT_FALSE(CaptureWriter::canEncode(fullHD, reread));
}

TEST(CaptureWriterProbe, HardwareDemandNeedsAnAnsweringRenderNode)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    const CaptureEncoding demand{{2560, 1440}, 6000000, true};
    // Without a render node that takes VAAPI there is no hardware encoder to be had.
    const bool hasRenderNode = QFileInfo::exists(QStringLiteral("/dev/dri/renderD128"));
    if (!hasRenderNode)
        EXPECT_FALSE(CaptureWriter::canEncode(demand, settings));
    else
        GTEST_SKIP() << "a render node is present; the answer depends on its driver";
}

} // namespace kavo
