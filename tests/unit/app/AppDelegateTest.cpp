#include "Kavo/app/AppDelegate.h"

#include "Kavo/app/KavoApp.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/UserDefaults.h"
#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/task/SharedResult.h"
#include "Kavo/platform/task/Spawn.h"
#include "support/RunTask.h"
#include "unit/model/ModelFixture.h"

#include <QFile>
#include <QTest>
#include <QWidget>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

QCoro::Task<void> holdUntil(SharedResult<void> gate)
{
    co_await gate.wait();
}

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegate& launch(QStringList arguments)
    {
        StudioServices services{screen, windows, clock, credentials, controls, [this](Studio&) {
                                    auto made = std::make_unique<FakeFloatingBar>();
                                    bar = made.get();
                                    return std::unique_ptr<FloatingBar>(std::move(made));
                                }};
        AppDelegate::Setup setup{CaptureJournal(library.path()), services};
        setup.arguments = std::move(arguments);
        setup.clock = &clock;
        setup.bundle = QStringLiteral("/opt/kavo/bin");
        setup.exit = [this](int status) { exits.append(status); };
        setup.writeOut = [this](const QByteArray& text) { out += text; };
        setup.writeError = [this](const QByteArray& text) { err += text; };
        setup.listingPath = listingFolder.filePath(QStringLiteral("kavo-list-sources.txt"));
        setup.trayAvailable = [this] { return trayAvailable; };
        delegate = std::make_unique<AppDelegate>(std::move(setup));
        delegate->studio().writeStandardError = [this](const QByteArray& line) { teardownLines += line; };
        return *delegate;
    }
    QByteArray listing() const
    {
        QFile file(listingFolder.filePath(QStringLiteral("kavo-list-sources.txt")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    TemporarySettings settings;
    QTemporaryDir library;
    QTemporaryDir listingFolder;
    FakeScreenCapture screen;
    FakeWindowServer windows;
    FakeClock clock;
    FakeCredentialStore credentials;
    FakeDesktopControls controls;
    FakeFloatingBar* bar = nullptr;
    bool trayAvailable = true;
    QList<int> exits;
    QByteArray out;
    QByteArray err;
    QByteArray teardownLines;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, CheckPermissionAnswersBeforeAnyStartUpTaskRan)
{
    for (const bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        screen.accessGranted = granted;
        exits.clear();
        out.clear();
        AppDelegate& app = launch({"kavo", "--check-permission", "--snapshot", "a.png"});
        app.willFinishLaunching();
        EXPECT_EQ(out, QByteArray("screen-recording-granted=") + (granted ? "true" : "false") + " bundle=/opt/kavo/bin\n");
        EXPECT_EQ(exits, QList<int>{granted ? 0 : 2});
        // Exited there: nothing of the start-up (listing, sharing, the bar) had a turn.
        EXPECT_TRUE(screen.contentRequests.isEmpty());
        EXPECT_EQ(bar, nullptr);
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, ListSourcesWritesTheFileAndExitsZero)
{
    struct Case {
        const char* name;
        bool fails;
        QByteArray file;
    };
    const Case cases[] = {
        {"listed", false, "ok 2 1"},
        {"failed", true, "error D 7 x y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.content = {};
        screen.content.windows.resize(2);
        for (ShareableWindow& window : screen.content.windows)
            window.onScreen = true;
        screen.content.displays.resize(1);
        screen.contentError =
            c.fails ? std::make_exception_ptr(Error(QStringLiteral("D"), 7, QStringLiteral("x y"))) : nullptr;
        exits.clear();
        out.clear();
        AppDelegate& app = launch({"kavo", "--list-sources", "--check-permission", "--server", "https://b.example"});
        app.willFinishLaunching();
        EXPECT_TRUE(exits.isEmpty());
        ASSERT_TRUE(spinUntil([this] { return !exits.isEmpty(); }));
        EXPECT_EQ(exits, QList<int>{0});
        EXPECT_EQ(listing(), c.file);
        EXPECT_TRUE(out.isEmpty()) << "the permission was checked too";
        // The model started before the listing: its own switches were read.
        EXPECT_EQ(app.studio().server(), QStringLiteral("https://b.example"));
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, SnapshotThreeSecondsAfterLaunch)
{
    screen.content.displays.resize(1);
    screen.content.displays[0].displayID = 1;
    screen.screenshotImage = QImage(8, 8, QImage::Format_RGB32);
    const QString path = library.filePath(QStringLiteral("shot.png"));
    AppDelegate& app = launch({"kavo", "-platform", "offscreen", "--snapshot", path});
    app.willFinishLaunching();
    app.didFinishLaunching();
    ASSERT_TRUE(spinUntil([this] { return bar && bar->visible && clock.sleepers() > 0; }));
    clock.advance(2900ms);
    settle();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(bar->calls.contains(QStringLiteral("sharing on")));
    clock.advance(100ms);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(path); }));
    EXPECT_EQ(bar->calls.count(QStringLiteral("sharing on")), 1);
    EXPECT_TRUE(exits.isEmpty()) << "the snapshot ended the run";
}

TEST_F(AppDelegateTest, QuitWaitsForARunningTeardownThenTearsDownOnceMore)
{
    AppDelegate& app = launch({"kavo"});
    Studio& studio = app.studio();
    ASSERT_TRUE(spinUntil([&] { return bar != nullptr; }));
    // A teardown that cannot finish yet, as one saving a recording.
    SharedResult<void> gate;
    studio.manualTask = spawn(&holdUntil, gate);
    spawn(&Studio::disconnect, &studio, QStringLiteral("The first teardown."));
    ASSERT_TRUE(spinUntil([&] { return studio.disconnecting; }));

    app.requestQuit();
    app.requestQuit();
    settle();
    EXPECT_TRUE(exits.isEmpty()) << "exited while the teardown ran";
    EXPECT_EQ(teardownLines.count("kavo: disconnected: "), 1);

    gate.setValue();
    ASSERT_TRUE(spinUntil([this] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(teardownLines, "kavo: disconnected: The first teardown.\n"
                             "kavo: disconnected: Disconnected. Local videos remain on this computer.\n");
    EXPECT_FALSE(studio.disconnecting);
    settle();
    EXPECT_EQ(exits.size(), 1);
}

TEST_F(AppDelegateTest, ALaterLaunchOpensItsWindowsAndNamesWhatItIgnores)
{
    AppDelegate& app = launch({"kavo"});
    int built = 0;
    KavoApp scenes(app.studio());
    scenes.router().registerWindow(KavoApp::mainID, [&] {
        ++built;
        return new QWidget;
    });
    app.setApp(&scenes);
    LaunchRequest request = LaunchRequest::fromArguments({"kavo", "--open-library", "--open-settings", "--pair",
                                                          "kavo-mac://elsewhere?code=1"});
    app.handle(request);
    EXPECT_EQ(err, "kavo: ignored by the running instance: --pair\n");
    EXPECT_EQ(app.studio().status(), QStringLiteral("This Kavo link is not supported."));
    ASSERT_NE(scenes.window(KavoApp::mainID), nullptr);
    EXPECT_TRUE(scenes.window(KavoApp::mainID)->isVisible());
    EXPECT_TRUE(scenes.window(KavoApp::mainID)->actions().contains(&scenes.stopCommand()));
    // Settings is not built into this program: nothing happens for it.
    EXPECT_EQ(scenes.window(KavoApp::settingsID), nullptr);
    app.handle(request);
    EXPECT_EQ(built, 1) << "an open main window is raised, not built again";
}

TEST_F(AppDelegateTest, TheMainWindowAfterLaunch)
{
    struct Case {
        const char* name;
        bool bar;
        bool tray;
        bool openBefore;
        QStringList arguments;
        bool mainOpen;
    };
    const Case cases[] = {
        {"bar on closes main", true, true, true, {"kavo"}, false},
        {"bar on, library asked for", true, true, false, {"kavo", "--open-library"}, true},
        {"bar off closes nothing", false, true, true, {"kavo"}, true},
        {"bar off opens nothing", false, true, false, {"kavo"}, false},
        {"bar off, no tray: main", false, false, false, {"kavo"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::store()->setValue(QStringLiteral("showBar"), c.bar);
        trayAvailable = c.tray;
        AppDelegate& app = launch(c.arguments);
        KavoApp scenes(app.studio());
        scenes.router().registerWindow(KavoApp::mainID, [] { return new QWidget; });
        app.setApp(&scenes);
        if (c.openBefore)
            scenes.openWindow(KavoApp::mainID);
        app.willFinishLaunching();
        app.didFinishLaunching();
        settle();
        const QWidget* main = scenes.window(KavoApp::mainID);
        EXPECT_EQ(main && main->isVisible(), c.mainOpen);
        delegate.reset();
    }
}

} // namespace
} // namespace kavo::test
