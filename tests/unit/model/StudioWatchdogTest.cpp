#include "WorkspaceModelFixture.h"

#include "Kavo/capture/CaptureGuards.h"
#include "Kavo/platform/StreamError.h"

namespace kavo::test {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t recordedWindow = 501;
constexpr std::uint32_t recordedDisplay = 71;

const QString recordingStatus = QStringLiteral("Recording Editor — notes");

CaptureSource windowSource()
{
    return CaptureSource{QStringLiteral("window-501"), QStringLiteral("Editor — notes"),
                         ContentFilter::forWindow(recordedWindow, QRectF(0, 0, 800, 600)), 800, 600, {recordedWindow}, {}};
}

CaptureSource displaySource()
{
    return CaptureSource{QStringLiteral("display-71"), QStringLiteral("Entire display 71 (includes other visible apps)"),
                         ContentFilter::forDisplay(recordedDisplay, QRectF(0, 0, 1920, 1080)), 1920, 1080, {}, {recordedDisplay}};
}

ShareableWindow listedWindow(bool onScreen)
{
    ShareableWindow window;
    window.windowID = recordedWindow;
    window.title = QStringLiteral("notes");
    window.frame = QRectF(0, 0, 800, 600);
    window.onScreen = onScreen;
    return window;
}

} // namespace

class StudioWatchdog : public WorkspaceModelTest {
protected:
    // A recording of the source under way on a connection, watched from now on.
    void record(const CaptureSource& source)
    {
        screen.content = ShareableContent{{listedWindow(true)}, {ShareableDisplay{recordedDisplay, QRectF(0, 0, 1920, 1080)}}};
        studio().freeSpace = [this](const QString&) { return free; };
        studio().setConnected(true);
        studio().setRecording(true);
        studio().setStatus(recordingStatus);
        generation = studio().connectionGeneration;
        studio().watch(source, generation);
        settle();
    }

    // One period of the watchdog, and what it started meanwhile.
    void period()
    {
        clock.advance(CaptureGuards::watchInterval);
        settle();
    }

    bool ended() { return studio().watchdog.isFinished(); }

    std::optional<qint64> free = 8'000'000'000;
    QUuid generation;
};

TEST_F(StudioWatchdog, TheFirstCheckComesAfterThreeSeconds)
{
    record(windowSource());
    clock.advance(2999ms);
    settle();
    EXPECT_TRUE(screen.contentRequests.isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return screen.contentRequests.size() == 1; }));
    // Every window, off screen too, so that a hidden window is told from a closed one.
    EXPECT_FALSE(screen.contentRequests[0].excludingDesktopWindows);
    EXPECT_FALSE(screen.contentRequests[0].onScreenWindowsOnly);
    settle();
    EXPECT_EQ(studio().status(), recordingStatus);
    EXPECT_FALSE(ended());
    period();
    EXPECT_EQ(screen.contentRequests.size(), 2);
}

TEST_F(StudioWatchdog, ASourceThatIsGoneEndsTheRecordingWithItsText)
{
    struct Case {
        const char* name;
        CaptureSource source;
        QList<ShareableWindow> windows;
        QList<ShareableDisplay> displays;
        SourcePresence presence;
    };
    const QList<ShareableDisplay> display{ShareableDisplay{recordedDisplay, QRectF(0, 0, 1920, 1080)}};
    const Case cases[] = {
        {"window closed", windowSource(), {}, display, SourcePresence::windowClosed},
        {"window hidden", windowSource(), {listedWindow(false)}, display, SourcePresence::windowHidden},
        {"display unplugged", displaySource(), {listedWindow(true)}, {}, SourcePresence::displayDisconnected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record(c.source);
        screen.content = ShareableContent{c.windows, c.displays};
        period();
        ASSERT_TRUE(spinUntil([&] { return ended(); }));
        EXPECT_EQ(studio().status(), CaptureGuards::message(c.presence).value());
        EXPECT_FALSE(studio().recording());
        EXPECT_FALSE(studio().connected());
    }
}

TEST_F(StudioWatchdog, LowDiskSpaceEndsTheRecordingBeforeAnyListing)
{
    record(windowSource());
    period();
    ASSERT_EQ(screen.contentRequests.size(), 1);
    free = CaptureGuards::minimumRecordingBytes - 1;
    period();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_EQ(studio().status(), QStringLiteral("Disk almost full. Recording stopped and the local capture was saved."));
    EXPECT_EQ(screen.contentRequests.size(), 1) << "the window was still there; the disk decided";
    EXPECT_FALSE(studio().recording());
}

TEST_F(StudioWatchdog, UnknownFreeSpaceAndAFailedListingNeverStopARecording)
{
    record(windowSource());
    free = std::nullopt;
    screen.contentError = std::make_exception_ptr(StreamError(StreamError::userDeclined, QStringLiteral("revoked")));
    period();
    period();
    EXPECT_EQ(screen.contentRequests.size(), 2);
    EXPECT_EQ(studio().status(), recordingStatus);
    EXPECT_TRUE(studio().recording());
    EXPECT_FALSE(ended());
}

TEST_F(StudioWatchdog, ASourceWithoutIdsHasItsDiskCheckedOnly)
{
    CaptureSource picked = windowSource();
    picked.windowIDs.clear();
    record(picked);
    period();
    EXPECT_TRUE(screen.contentRequests.isEmpty());
    free = 0;
    period();
    ASSERT_TRUE(spinUntil([&] { return ended(); }));
    EXPECT_EQ(studio().status(), QStringLiteral("Disk almost full. Recording stopped and the local capture was saved."));
}

// A recording that ended by itself, or a connection that was renewed, is none of this
// watchdog's business any more: it ends at its next check and touches nothing.
TEST_F(StudioWatchdog, EndsQuietlyOnceTheRecordingOrTheConnectionIsAnotherOne)
{
    struct Case {
        const char* name;
        void (*change)(Studio&);
    };
    const Case cases[] = {
        {"recording finished", [](Studio& model) { model.setRecording(false); }},
        {"new connection", [](Studio& model) { model.connectionGeneration = QUuid::createUuid(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record(windowSource());
        screen.content = {}; // the window is gone too
        free = 0;
        c.change(studio());
        const QList<FakeScreenCapture::ContentRequest> before = screen.contentRequests;
        period();
        ASSERT_TRUE(spinUntil([&] { return ended(); }));
        EXPECT_EQ(studio().status(), recordingStatus);
        EXPECT_EQ(screen.contentRequests.size(), before.size());
        free = 8'000'000'000;
    }
}

// The agent's stopRecording cancels the watchdog and then finalizes: a watchdog that was
// waiting for the window listing must not tear the connection down under the upload.
TEST_F(StudioWatchdog, ACancellationDuringTheListingEndsIt)
{
    struct Case {
        const char* name;
        bool recordingEnds;
    };
    const Case cases[] = {{"cancelled, still recording", false}, {"cancelled and finalized", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record(windowSource());
        screen.hold();
        const auto requests = screen.contentRequests.size();
        period();
        ASSERT_TRUE(spinUntil([&] { return screen.contentRequests.size() == requests + 1; }));
        screen.content = {}; // the window closed meanwhile
        studio().watchdog.cancel();
        if (c.recordingEnds)
            studio().setRecording(false);
        screen.release();
        ASSERT_TRUE(spinUntil([&] { return ended(); }));
        EXPECT_EQ(studio().status(), recordingStatus);
        EXPECT_TRUE(studio().connected());
        EXPECT_EQ(studio().connectionGeneration, generation);
    }
}

TEST_F(StudioWatchdog, ASecondWatchReplacesTheFirst)
{
    record(windowSource());
    const TaskHandle<void> first = studio().watchdog;
    studio().watch(windowSource(), generation);
    EXPECT_TRUE(first.isCancelled());
    ASSERT_TRUE(spinUntil([&] { return first.isFinished(); }));
    period();
    EXPECT_EQ(screen.contentRequests.size(), 1) << "one listing per period";
}

} // namespace kavo::test
