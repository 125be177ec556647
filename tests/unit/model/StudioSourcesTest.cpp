#include "WorkspaceModelFixture.h"

#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/UserDefaults.h"

#include <QSignalSpy>

namespace kavo::test {

namespace {

const QString idleStatus = QStringLiteral("Select only the content you want to share.");

ShareableWindow window(std::uint32_t id, const QString& title, QRectF frame, const QString& application = QStringLiteral("Editor"))
{
    ShareableWindow made;
    made.windowID = id;
    made.title = title;
    if (!application.isEmpty())
        made.owningApplication = ShareableApplication{QStringLiteral("editor"), application, 4242};
    made.frame = frame;
    made.onScreen = true;
    return made;
}

ShareableDisplay display(std::uint32_t id, QRectF frame = QRectF(0, 0, 1920, 1080))
{
    return ShareableDisplay{id, frame};
}

QStringList ids(const QList<CaptureSource>& sources)
{
    QStringList listed;
    for (const CaptureSource& source : sources)
        listed << source.id;
    return listed;
}

} // namespace

using StudioSources = WorkspaceModelTest;

TEST(StudioSourceList, KeepsTitledWindowsOfAtLeast320By200ThenEveryDisplay)
{
    ShareableContent content;
    content.displays = {display(71, QRectF(0, 0, 1920, 1080)), display(72, QRectF(1920, 0, 1280, 1024))};
    content.windows = {
        window(1, QStringLiteral("exact"), QRectF(10, 20, 320, 200)),
        window(2, QStringLiteral("narrow"), QRectF(0, 0, 319.9, 600)),
        window(3, QStringLiteral("low"), QRectF(0, 0, 800, 199)),
        window(4, QString(), QRectF(0, 0, 800, 600)),
        window(5, QStringLiteral("orphan"), QRectF(5, 5, 640.7, 480.9), QString()),
    };
    const QList<CaptureSource> sources = Studio::sourcesFrom(content);
    ASSERT_EQ(ids(sources), (QStringList{"window-1", "window-5", "display-71", "display-72"}));

    EXPECT_EQ(sources[0].title, QStringLiteral("Editor — exact"));
    EXPECT_EQ(sources[0].filter, ContentFilter::forWindow(1, QRectF(10, 20, 320, 200)));
    EXPECT_EQ(sources[0].windowIDs, QList<std::uint32_t>{1});
    EXPECT_TRUE(sources[0].displayIDs.isEmpty());

    EXPECT_EQ(sources[1].title, QStringLiteral("App — orphan"));
    EXPECT_EQ(sources[1].width, 640);
    EXPECT_EQ(sources[1].height, 480);

    EXPECT_EQ(sources[3].title, QStringLiteral("Entire display 72 (includes other visible apps)"));
    EXPECT_EQ(sources[3].filter, ContentFilter::forDisplay(72, QRectF(1920, 0, 1280, 1024)));
    EXPECT_EQ(sources[3].width, 1280);
    EXPECT_EQ(sources[3].height, 1024);
    EXPECT_EQ(sources[3].displayIDs, QList<std::uint32_t>{72});
    EXPECT_TRUE(sources[3].windowIDs.isEmpty());
}

TEST_F(StudioSources, TheDefaultIsTheLastTitleElseTheFirstDisplayElseTheFirstSource)
{
    const ShareableWindow editor = window(1, QStringLiteral("notes"), QRectF(0, 0, 800, 600));
    const ShareableWindow viewer = window(2, QStringLiteral("photo"), QRectF(0, 0, 800, 600), QStringLiteral("Viewer"));
    struct Case {
        const char* name;
        std::optional<QString> lastTitle;
        QList<ShareableWindow> windows;
        QList<ShareableDisplay> displays;
        QString selected;
    };
    const Case cases[] = {
        {"no title, two displays after windows", std::nullopt, {editor, viewer}, {display(8), display(9)}, "display-8"},
        {"title of a window", QStringLiteral("Viewer — photo"), {editor, viewer}, {display(8)}, "window-2"},
        {"title of a display", QStringLiteral("Entire display 9 (includes other visible apps)"), {editor}, {display(8), display(9)}, "display-9"},
        {"title listed nowhere", QStringLiteral("Gone — away"), {editor}, {display(8)}, "display-8"},
        {"title only nearly equal", QStringLiteral("viewer — photo"), {viewer}, {}, "window-2"},
        {"windows only", std::nullopt, {viewer, editor}, {}, "window-2"},
        {"nothing listed", QStringLiteral("Viewer — photo"), {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lastTitle)
            UserDefaults::store()->setValue(Studio::lastSourceTitleKey, *c.lastTitle);
        else
            UserDefaults::store()->remove(Studio::lastSourceTitleKey);
        studio().setSelection(QString());
        screen.content = ShareableContent{c.windows, c.displays};
        runTask(studio().refresh());
        EXPECT_EQ(studio().selection(), c.selected);
    }
}

TEST_F(StudioSources, ASelectionRemembersItsTitleAndAClosedWindowGivesWayToTheDefault)
{
    screen.screenshotImage = QImage(100, 60, QImage::Format_RGB32);
    screen.content = ShareableContent{{window(1, QStringLiteral("notes"), QRectF(0, 0, 800, 600))}, {display(8)}};
    runTask(studio().refresh());
    ASSERT_EQ(studio().selection(), QStringLiteral("display-8"));
    studio().setSelection(QStringLiteral("window-1"));
    EXPECT_EQ(UserDefaults::stringValue(*UserDefaults::store(), Studio::lastSourceTitleKey), QStringLiteral("Editor — notes"));
    ASSERT_TRUE(spinUntil([&] { return !studio().preview().isNull(); }));

    // Selecting nothing, or an id that is not listed, stores nothing.
    studio().setSelection(QStringLiteral("window-404"));
    studio().setSelection(QString());
    EXPECT_EQ(UserDefaults::stringValue(*UserDefaults::store(), Studio::lastSourceTitleKey), QStringLiteral("Editor — notes"));

    studio().setSelection(QStringLiteral("window-1"));
    ASSERT_TRUE(spinUntil([&] { return !studio().preview().isNull(); }));
    screen.content.windows.clear();
    screen.screenshotError = std::make_exception_ptr(StreamError(StreamError::userDeclined, QStringLiteral("declined")));
    runTask(studio().refresh());
    EXPECT_EQ(ids(studio().sources()), QStringList{"display-8"});
    // The remembered title is not listed: the first display.
    EXPECT_EQ(studio().selection(), QStringLiteral("display-8"));
    EXPECT_TRUE(studio().preview().isNull());
}

// A refresh sets the idle sentence only when neither a connection nor a recording has its own
// status line; a recording started by hand is not connected and keeps "Recording …".
TEST_F(StudioSources, ARefreshLeavesTheStatusOfAConnectionOrARecordingAlone)
{
    struct Case {
        const char* name;
        bool connected;
        bool recording;
        bool idleSentence;
    };
    const Case cases[] = {
        {"idle", false, false, true},
        {"connected", true, false, false},
        {"manual recording", false, true, false},
        {"agent recording", true, true, false},
    };
    screen.content = ShareableContent{{}, {display(8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setConnected(c.connected);
        studio().setRecording(c.recording);
        studio().setStatus(QStringLiteral("Recording Editor — notes. Press Stop when done."));
        runTask(studio().refresh());
        EXPECT_EQ(ids(studio().sources()), QStringList{"display-8"});
        EXPECT_EQ(studio().status() == idleStatus, c.idleSentence) << qPrintable(studio().status());
    }
}

TEST_F(StudioSources, AFailedListingKeepsTheListAndSendsTheUserToThePermission)
{
    screen.content = ShareableContent{{window(1, QStringLiteral("notes"), QRectF(0, 0, 800, 600))}, {display(8)}};
    runTask(studio().refresh());
    studio().setSelection(QStringLiteral("window-1"));
    screen.contentError = std::make_exception_ptr(StreamError(StreamError::userDeclined, QStringLiteral("The user declined.")));
    runTask(studio().refresh());
    EXPECT_EQ(ids(studio().sources()), (QStringList{"window-1", "display-8"}));
    EXPECT_EQ(studio().selection(), QStringLiteral("window-1"));
    EXPECT_EQ(studio().status(), QStringLiteral("Allow Kavo to capture the X display (an X11 session with the Composite, "
                                                "RandR and XFixes extensions), then refresh. The user declined."));
    // On-screen windows only, desktop windows left out.
    ASSERT_FALSE(screen.contentRequests.isEmpty());
    EXPECT_TRUE(screen.contentRequests.last().excludingDesktopWindows);
    EXPECT_TRUE(screen.contentRequests.last().onScreenWindowsOnly);
}

TEST_F(StudioSources, AnEmptyListingEmptiesTheListAndTheSelection)
{
    screen.content = ShareableContent{{}, {display(8)}};
    runTask(studio().refresh());
    screen.content = {};
    runTask(studio().refresh());
    EXPECT_TRUE(studio().sources().isEmpty());
    EXPECT_TRUE(studio().selection().isEmpty());
}

TEST_F(StudioSources, TheSelectedSourceNameIsShort)
{
    struct Case {
        const char* name;
        CaptureSource source;
        QString expected;
    };
    const Case cases[] = {
        {"display", CaptureSource{"display-71", "Entire display 71 (includes other visible apps)"}, "Display 71"},
        {"listed window", CaptureSource{"window-5", "Editor — notes — draft"}, "Editor"},
        {"picked window", CaptureSource{"6F1C2D3E-0000-4000-8000-000000000001", "Selected window"}, "Selected window"},
    };
    EXPECT_EQ(studio().selectedSourceName(), QStringLiteral("the selected source"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setSources({c.source});
        studio().setSelection(c.source.id);
        EXPECT_EQ(studio().selectedSourceName(), c.expected);
    }
}

TEST_F(StudioSources, SharingBlockers)
{
    const CaptureSource listed{"display-8", "Entire display 8 (includes other visible apps)"};
    struct Case {
        const char* name;
        bool connected, busy, recording, updateRequired, selected, paired;
        QString code;
        std::optional<QString> blocker;
    };
    const QString codeSentence = QStringLiteral("Enter the one-time code from your agent or the console, or open the setup link.");
    const Case cases[] = {
        {"connected, nothing selected", true, true, true, true, false, false, "", std::nullopt},
        {"busy", false, true, true, false, true, true, "", QStringLiteral("Working…")},
        {"recording", false, false, true, true, true, true, "", QStringLiteral("Stop the current recording first.")},
        {"update required, nothing selected", false, false, false, true, false, true, "", QStringLiteral("Update Kavo to keep recording.")},
        {"nothing selected", false, false, false, false, false, true, "123", QStringLiteral("Choose a window or display first.")},
        {"paired", false, false, false, false, true, true, "", std::nullopt},
        {"not paired, no code", false, false, false, false, true, false, "", codeSentence},
        {"not paired, a code", false, false, false, false, true, false, "K7Q2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().setSources({listed});
        studio().setSelection(c.selected ? listed.id : QString());
        studio().setConnected(c.connected);
        studio().setBusy(c.busy);
        studio().setRecording(c.recording);
        UpdateDecision update;
        if (c.updateRequired)
            update.kind = UpdateDecision::Kind::required;
        studio().setUpdate(update);
        studio().setPaired(c.paired);
        studio().setCode(c.code);
        EXPECT_EQ(studio().shareBlocker(), c.blocker);
    }
}

TEST_F(StudioSources, ThePickerReplacesTheListWithTheOneSourceItGives)
{
    screen.content = ShareableContent{{}, {display(8)}};
    runTask(studio().refresh());
    studio().setConsent(true);
    studio().chooseSource();
    EXPECT_FALSE(studio().consent());
    EXPECT_TRUE(studio().sources().isEmpty());
    EXPECT_TRUE(studio().selection().isEmpty());
    ASSERT_EQ(picker.presentations.size(), 1);

    ContentPicker::Picked picked;
    picked.filter = ContentFilter::forWindow(77, QRectF(100, 100, 800, 600));
    picked.windowIDs = {77};
    picker.pick(picked);
    ASSERT_TRUE(spinUntil([&] { return !studio().selection().isEmpty(); }));
    ASSERT_EQ(studio().sources().size(), 1);
    EXPECT_EQ(studio().selection(), studio().sources().first().id);
    EXPECT_EQ(studio().sources().first().windowIDs, QList<std::uint32_t>{77});
    EXPECT_EQ(studio().status(), QStringLiteral("Source selected. Approve recording and upload before sharing."));

    // A later refresh does not know the picked id and takes the default.
    runTask(studio().refresh());
    EXPECT_EQ(studio().selection(), QStringLiteral("display-8"));
}

TEST_F(StudioSources, ThePickersOtherAnswersOnlySayWhatHappened)
{
    studio().chooseSource();
    picker.cancel();
    ASSERT_TRUE(spinUntil([&] { return studio().status() == QStringLiteral("Selection canceled. Choose a source when ready."); }));

    studio().chooseSource();
    picker.fail();
    ASSERT_TRUE(spinUntil([&] { return studio().status().startsWith(QStringLiteral("Could not select this source.")); }));
    EXPECT_EQ(studio().status(), QStringLiteral("Could not select this source. Try another window or check that Kavo can "
                                                "capture the X display. Protected content may not be recordable."));

    // A pick while busy changes nothing.
    studio().chooseSource();
    studio().setBusy(true);
    ContentPicker::Picked picked;
    picked.filter = ContentFilter::forDisplay(8, QRectF(0, 0, 1920, 1080));
    picked.displayIDs = {8};
    const QString before = studio().status();
    picker.pick(picked);
    settle();
    EXPECT_TRUE(studio().sources().isEmpty());
    EXPECT_TRUE(studio().selection().isEmpty());
    EXPECT_EQ(studio().status(), before);
    // And choosing again while busy does not present the picker.
    const auto presented = picker.presentations.size();
    studio().chooseSource();
    EXPECT_EQ(picker.presentations.size(), presented);
}

} // namespace kavo::test
