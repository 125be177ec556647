// The tray menu of the real kavo program, docked in the test desktop's tray: opened by a
// click and used with the keys, which skip the items that cannot be chosen; and the tray itself
// restarted or gone.
#include "KavoProgram.h"

#include "Kavo/control/AccessibilityOutline.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/EventPoster.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/capture/LocalCapture.h"
#include "service/ServiceStandIn.h"
#include "support/Mp4Probe.h"
#include "support/FixtureApp.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QSettings>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/types.h>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

// The icon kavo docked in the tray: a small window of class "kavo" inside trayer's panel.
std::optional<QRect> trayIcon()
{
    static const QRegularExpression line(
        QStringLiteral("\"Kavo\": \\(\"kavo\" \"Kavo\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    auto it = line.globalMatch(commandOutput(QStringLiteral("xwininfo"), {"-root", "-tree"}));
    while (it.hasNext()) {
        const auto match = it.next();
        const QRect frame(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
                          match.captured(2).toInt());
        if (frame.width() <= 48 && frame.height() <= 48 && frame.top() >= 0 && frame.top() < 24)
            return frame;
    }
    return std::nullopt;
}

// Whether the X window is mapped and shown on the screen.
bool viewable(const QString& window)
{
    return commandOutput(QStringLiteral("xwininfo"), {"-id", window}).contains(QStringLiteral("IsViewable"));
}

// The pop-up menu kavo shows: a mapped window of class "kavo" below the tray.
struct MenuWindow {
    std::uint32_t id;
    QRect frame;
};
std::optional<MenuWindow> openMenuWindow()
{
    static const QRegularExpression line(QStringLiteral(
        "(0x[0-9a-f]+) .*\\(\"kavo\" \"Kavo\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    auto it = line.globalMatch(commandOutput(QStringLiteral("xwininfo"), {"-root", "-tree"}));
    while (it.hasNext()) {
        const auto match = it.next();
        const QRect frame(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(2).toInt(),
                          match.captured(3).toInt());
        if (frame.height() <= 60 || frame.height() >= 400 || frame.top() < 0 || frame.top() >= 60)
            continue;
        // The floating bar is a window of kavo's near the top too: a utility window.
        if (viewable(match.captured(1)) &&
            !commandOutput(QStringLiteral("xprop"), {"-id", match.captured(1), "_NET_WM_WINDOW_TYPE"})
                 .contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
            return MenuWindow{match.captured(1).toUInt(nullptr, 16), frame};
    }
    return std::nullopt;
}

// trayer, the test desktop's tray: its panel window and the process that owns it.
QString trayHostPanel()
{
    static const QRegularExpression panel(QStringLiteral("(0x[0-9a-f]+) .*\\(\"panel\" \"trayer\"\\)"));
    const auto match = panel.match(commandOutput(QStringLiteral("xwininfo"), {"-root", "-tree"}));
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<qint64> trayHostPid()
{
    const QString panel = trayHostPanel();
    if (panel.isEmpty())
        return std::nullopt;
    static const QRegularExpression pid(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
    const auto owner = pid.match(commandOutput(QStringLiteral("xprop"), {"-id", panel, "_NET_WM_PID"}));
    return owner.hasMatch() ? std::optional<qint64>(owner.captured(1).toLongLong()) : std::nullopt;
}

bool trayHostReady()
{
    return trayHostPid().has_value() &&
           commandOutput(QStringLiteral("xprop"), {"-root", "_NET_WORKAREA"}).contains(QStringLiteral("= 0, 24,"));
}

// Kavo's icon embedded in the tray's panel, not merely a small window near the top.
bool trayIconDocked()
{
    const QString panel = trayHostPanel();
    return !panel.isEmpty() && trayIcon().has_value() &&
           commandOutput(QStringLiteral("xwininfo"), {"-id", panel, "-tree"}).contains(QStringLiteral("(\"kavo\" \"Kavo\")"));
}

// Ends the desktop's tray and waits until its panel is gone.
bool stopTrayHost()
{
    const auto pid = trayHostPid();
    if (!pid)
        return false;
    ::kill(pid_t(*pid), SIGTERM);
    return spinUntil([] { return !trayHostPid().has_value(); }, 10s);
}

// Starts the tray as the test desktop does, left running for the tests after this one.
bool startTrayHost()
{
    if (trayHostPid())
        return true;
    QProcess tray;
    tray.setProgram(QStringLiteral("trayer"));
    tray.setArguments({"--edge", "top", "--align", "right", "--SetDockType", "true", "--SetPartialStrut", "true",
                       "--widthtype", "request", "--height", "24", "--transparent", "false", "--expand", "true"});
    // Not on this test's output: the test runner waits for every holder of it to end.
    tray.setStandardInputFile(QProcess::nullDevice());
    tray.setStandardOutputFile(QProcess::nullDevice());
    tray.setStandardErrorFile(QProcess::nullDevice());
    if (!tray.startDetached())
        return false;
    return spinUntil([] { return trayHostReady(); }, 20s);
}

// The bar's account pop-over: a pop-up window of kavo's, 300 wide.
bool accountPopOverShown()
{
    static const QRegularExpression line(QStringLiteral("(0x[0-9a-f]+) .*\\(\"kavo\" \"Kavo\"\\)\\s+300x\\d+\\+"));
    auto it = line.globalMatch(commandOutput(QStringLiteral("xwininfo"), {"-root", "-tree"}));
    while (it.hasNext())
        if (viewable(it.next().captured(1)))
            return true;
    return false;
}

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        kavo = std::make_unique<KavoProgram>(home, QStringList{"--server", service.origin()});
        ASSERT_TRUE(spinUntil([] { return trayIcon().has_value(); }, 20s)) << kavo->standardError().constData();
        ASSERT_TRUE(kavo->waitForError("refresh listed")) << kavo->standardError().constData();
    }
    void TearDown() override
    {
        if (kavo && kavo->running()) {
            kavo->signal(SIGTERM);
            kavo->waitForExit();
        }
    }

    void click(QPointF at)
    {
        ASSERT_TRUE(poster.postMouse(EventPoster::MouseEvent::moved, at));
        ASSERT_TRUE(poster.postMouse(EventPoster::MouseEvent::leftDown, at));
        ASSERT_TRUE(poster.postMouse(EventPoster::MouseEvent::leftUp, at));
    }

    void key(EventKey::Name name)
    {
        ASSERT_TRUE(poster.postKey(EventKey::named(name), {}, true, KeyDestination::toSystem()));
        ASSERT_TRUE(poster.postKey(EventKey::named(name), {}, false, KeyDestination::toSystem()));
    }

    // Opens the menu and chooses the item that many Down keys below the first.
    void chooseInMenu(int downs)
    {
        ASSERT_TRUE(openMenu());
        for (int i = 0; i < downs; ++i)
            key(EventKey::Name::down);
        key(EventKey::Name::returnKey);
    }

    // Clicks the icon and waits for the menu to be mapped below it.
    bool openMenu()
    {
        const auto icon = trayIcon();
        if (!icon)
            return false;
        click(QRectF(*icon).center());
        return spinUntil([] { return openMenuWindow().has_value(); }, 10s);
    }

    // The open menu's items on the outline, top to bottom: each name matches the pattern and
    // the item is enabled or not.
    struct Row {
        const char* name;
        bool enabled;
    };
    void expectMenu(std::initializer_list<Row> rows)
    {
        const QString outline = menuOutline();
        static const QRegularExpression item(QStringLiteral("menuitem \"(.*)\"( disabled)? \u2014"));
        QList<std::pair<QString, bool>> items;
        for (auto it = item.globalMatch(outline); it.hasNext();) {
            const auto match = it.next();
            items.append({match.captured(1), match.captured(2).isEmpty()});
        }
        ASSERT_EQ(items.size(), qsizetype(rows.size())) << qPrintable(outline);
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Row& row = rows.begin()[i];
            const QRegularExpression name(QRegularExpression::anchoredPattern(QString::fromUtf8(row.name)));
            EXPECT_TRUE(name.match(items[i].first).hasMatch()) << row.name << " at " << i << "\n" << qPrintable(outline);
            EXPECT_EQ(items[i].second, row.enabled) << row.name << " at " << i << "\n" << qPrintable(outline);
        }
    }

    // The open menu read through Kavo's own outline, as an agent or a screen reader meets it.
    QString menuOutline()
    {
        X11WindowServer windows;
        AtspiAccessibility accessibility(windows);
        QString outline;
        spinUntil([&] {
            const auto menu = openMenuWindow();
            if (!menu)
                return false;
            AccessibilityOutline reader(accessibility, windows, qint32(kavo->pid()), menu->id);
            const std::optional<OutlineSnapshot> snapshot = reader.read(true);
            outline = snapshot ? snapshot->outline : QString();
            return outline.contains(QStringLiteral("\"Quit Kavo\""));
        }, 20s);
        return outline;
    }

    KavoHome home;
    service::ServiceStandIn service;
    std::unique_ptr<KavoProgram> kavo;
    X11EventPoster poster;
};

TEST_F(TrayMenuTest, AClickOnTheDockedIconOpensTheMenu)
{
    ASSERT_TRUE(openMenu()) << kavo->standardError().constData();
    // Below the tray, at the top of the screen.
    const QRect menu = openMenuWindow()->frame;
    EXPECT_GE(menu.top(), 20);
    // Every item on the outline, enabled as nothing is shared yet.
    expectMenu({{".+", false}, {"Show floating bar", true}, {"Open library", true}, {"Stop sharing", false},
                {"Quit Kavo", true}});
    key(EventKey::Name::escape);
    EXPECT_TRUE(spinUntil([] { return !openMenuWindow().has_value(); }, 10s));
    // And again at once (a click that soon is a double click to the toolkit): every click opens it.
    EXPECT_TRUE(openMenu()) << kavo->standardError().constData();
}

TEST_F(TrayMenuTest, OpenLibraryPutsTheMainWindowInFrontOfAnotherApplication)
{
    FixtureApp fixture;
    ASSERT_TRUE(fixture.start());
    ASSERT_TRUE(spinUntil([] { return !activeWindowName().isEmpty() && activeWindowName() != QStringLiteral("Kavo"); }));
    ASSERT_TRUE(openMenu());
    // The keys skip what cannot be chosen: the status line; "Show floating bar", then "Open library".
    key(EventKey::Name::down);
    key(EventKey::Name::down);
    key(EventKey::Name::returnKey);
    EXPECT_TRUE(spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 10s))
        << activeWindowName().toStdString();
}

TEST_F(TrayMenuTest, QuitKavoEndsTheProgram)
{
    ASSERT_TRUE(openMenu());
    // Up from nothing chosen reaches the last item, "Quit Kavo".
    key(EventKey::Name::up);
    key(EventKey::Name::returnKey);
    ASSERT_TRUE(kavo->waitForExit());
    EXPECT_EQ(kavo->exitCode(), 0);
    EXPECT_TRUE(kavo->standardError().contains("kavo: disconnected: "));
}

// Kavo paired with the stand-in at launch (the --pair run) and sharing with the agent.
class TrayMenuConnectedTest : public TrayMenuTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        const auto code = service.issuePairingCode();
        deviceId = code.deviceId;
        kavo = std::make_unique<KavoProgram>(home, QStringList{"--server", service.origin(), "--code", code.code, "--pair"});
        ASSERT_TRUE(spinUntil([] { return trayIcon().has_value(); }, 20s)) << kavo->standardError().constData();
        ASSERT_TRUE(spinUntil([this] { return deviceReady(); }, 60s)) << kavo->standardError().constData();
        // Kavo's own side of it: the status it shows once connected.
        ASSERT_TRUE(kavo->waitForError("status: Connected. Your agent can record")) << kavo->standardError().constData();
    }
    bool deviceReady() const
    {
        const auto device = service.device(deviceId);
        return device && device->ready;
    }
    // "main" opened by a second launch, its share stopped there and "Record now" pressed, all
    // through the bus. Opening "main" on a paired idle computer shares first.
    void recordByHand()
    {
        ASSERT_EQ(runKavo(home, {"--open-library"}).exitCode, 0);
        ASSERT_TRUE(spinUntil([this] { return deviceReady(); }, 60s)) << kavo->standardError().constData();
        const qsizetype stopsBefore = kavo->standardError().count("kavo: disconnected: ");
        // A button that cannot be pressed yet (while the share starts or ends) offers no press.
        ASSERT_TRUE(pressInMain(QStringLiteral("Stop")));
        ASSERT_TRUE(spinUntil([&] { return kavo->standardError().count("kavo: disconnected: ") > stopsBefore; }, 30s))
            << kavo->standardError().constData();
        ASSERT_TRUE(pressInMain(QStringLiteral("Record now")));
        ASSERT_TRUE(kavo->waitForError("status: Recording ", 30s)) << kavo->standardError().constData();
    }
    bool pressInMain(const QString& name)
    {
        X11WindowServer windows;
        AtspiAccessibility accessibility(windows);
        return spinUntil([&] {
            // The bar has a "Stop" too: the main window is the one with "Record now".
            const auto windows = accessibility.copyAttributeValue(accessibility.application(qint32(kavo->pid())),
                                                                  QString(ax::attribute::children));
            const auto elements = windows.ok() ? windows.value.elements() : std::nullopt;
            for (const AXElement& window : elements.value_or(QList<AXElement>())) {
                if (!namedElement(accessibility, window, QStringLiteral("Record now")))
                    continue;
                const auto button = namedElement(accessibility, window, name);
                return button && accessibility.performAction(*button, QString(ax::action::press)) == AXError::success;
            }
            return false;
        }, 30s);
    }
    // Sharing stopped from the menu: paired and idle, no window of Kavo's in front.
    void stopSharingFromTheMenu()
    {
        ASSERT_NO_FATAL_FAILURE(chooseInMenu(3));
        ASSERT_TRUE(kavo->waitForError("kavo: disconnected: ")) << kavo->standardError().constData();
        ASSERT_TRUE(spinUntil([this] { return !deviceReady(); }));
    }
    // The shares asked for since the last stop.
    qsizetype sharesSinceStop()
    {
        const QByteArray said = kavo->standardError();
        return said.mid(said.lastIndexOf("kavo: disconnected: ")).count("share requested");
    }
    QString deviceId;
};

TEST_F(TrayMenuConnectedTest, StopSharingEndsTheConnectionAndKavoStays)
{
    ASSERT_TRUE(openMenu());
    expectMenu({{"Connected\\. .+", false}, {"Show floating bar", true}, {"Open library", true}, {"Stop sharing", true},
                {"Quit Kavo", true}});
    // Enabled while connected: "Show floating bar", "Open library", then "Stop sharing".
    key(EventKey::Name::down);
    key(EventKey::Name::down);
    key(EventKey::Name::down);
    key(EventKey::Name::returnKey);
    ASSERT_TRUE(kavo->waitForError("kavo: disconnected: Disconnected. Local videos remain on this computer."))
        << kavo->standardError().constData();
    EXPECT_TRUE(spinUntil([this] { return !deviceReady(); }));
    // Still there: it takes a later launch's request.
    EXPECT_EQ(runKavo(home, {"--open-library"}).exitCode, 0);
    EXPECT_TRUE(kavo->running());
}

TEST_F(TrayMenuConnectedTest, QuitKavoDuringARecordingEndsOnceItIsSaved)
{
    const QString id = service.enqueue(QStringLiteral("startRecording"), {}, deviceId);
    const auto reply = runTask(service.awaitReply(id), 60s);
    ASSERT_FALSE(reply.isError()) << reply.error().toStdString();
    ASSERT_TRUE(openMenu());
    key(EventKey::Name::up);
    key(EventKey::Name::returnKey);
    ASSERT_TRUE(kavo->waitForExit(60s));
    EXPECT_FALSE(kavo->crashed());
    EXPECT_EQ(kavo->exitCode(), 0);
    const QList<LocalCapture> kept = CaptureJournal(home.library()).load();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.first().stage, LocalCapture::Stage::saved);
    const Mp4Probe video = Mp4Probe::read(QDir(home.library()).filePath(kept.first().fileName()));
    EXPECT_TRUE(video.opened);
    EXPECT_GT(video.frameCount, 0);
}

TEST_F(TrayMenuConnectedTest, StopAndUploadInARecordingByHandReachesPublish)
{
    ASSERT_NO_FATAL_FAILURE(recordByHand());
    ASSERT_EQ(service.recordings().size(), 1);
    const QString captureId = service.recordings().first();

    // While recording by hand the menu adds the running time and the source, both disabled.
    ASSERT_TRUE(openMenu());
    expectMenu({{"Recording .+", false}, {"\\d+:\\d\\d", false}, {".+", false}, {"Show floating bar", true},
                {"Open library", true}, {"Stop and upload", true}, {"Quit Kavo", true}});
    // The keys skip them: "Show floating bar", "Open library", then "Stop and upload".
    key(EventKey::Name::down);
    key(EventKey::Name::down);
    key(EventKey::Name::down);
    key(EventKey::Name::returnKey);
    EXPECT_TRUE(spinUntil([&] {
        const auto upload = service.upload(captureId);
        return upload && upload->completed && upload->published;
    }, 60s)) << kavo->standardError().constData();
    EXPECT_TRUE(kavo->running());
}

TEST_F(TrayMenuConnectedTest, TheAccountPopOverOnAPairedIdleComputerStartsNoShare)
{
    ASSERT_NO_FATAL_FAILURE(stopSharingFromTheMenu());

    // Neither the tray menu nor the bar and its pop-overs bring Kavo to the front.
    ASSERT_TRUE(openMenu());
    key(EventKey::Name::escape);
    ASSERT_TRUE(spinUntil([] { return !openMenuWindow().has_value(); }, 10s));
    X11WindowServer windows;
    AtspiAccessibility accessibility(windows);
    const AXElement app = accessibility.application(qint32(kavo->pid()));
    std::optional<AXElement> chip;
    ASSERT_TRUE(spinUntil([&] { return (chip = namedElement(accessibility, app, QStringLiteral("Account"))).has_value(); }, 30s));
    ASSERT_EQ(accessibility.performAction(*chip, QString(ax::action::press)), AXError::success);
    ASSERT_TRUE(spinUntil([] { return accountPopOverShown(); }, 20s));
    EXPECT_EQ(sharesSinceStop(), 0) << kavo->standardError().constData();
    EXPECT_FALSE(deviceReady());
    // A click outside closes it.
    click(QPointF(100, 400));
    ASSERT_TRUE(spinUntil([] { return !accountPopOverShown(); }, 10s));
    EXPECT_EQ(sharesSinceStop(), 0) << kavo->standardError().constData();
    EXPECT_FALSE(deviceReady());

    // "main" opened from the menu in the same state does bring it to the front, and shares.
    ASSERT_NO_FATAL_FAILURE(chooseInMenu(2));
    EXPECT_TRUE(spinUntil([this] { return deviceReady(); }, 60s)) << kavo->standardError().constData();
    EXPECT_GE(sharesSinceStop(), 1);
}

// Runs only from scripts/screenshots, which names the folder in KAVO_TRAY_SCREENSHOTS: the menu
// shot from the screen while connected, idle and in a recording by hand.
TEST_F(TrayMenuConnectedTest, WritesAShotOfTheMenuInEachState)
{
    const QString folder = qEnvironmentVariable("KAVO_TRAY_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "only run by scripts/screenshots";
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto shoot = [&](const QString& name) {
        ASSERT_TRUE(openMenu());
        QImage shot;
        // Drawn once it holds more than its ground colour.
        ASSERT_TRUE(spinUntil([&] {
            const auto menu = openMenuWindow();
            if (!menu)
                return false;
            const QRect frame = menu->frame;
            shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixel(x, y) != shot.pixel(0, 0))
                        return true;
            return false;
        }, 10s));
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("tray-menu-%1.png").arg(name))));
        key(EventKey::Name::escape);
        ASSERT_TRUE(spinUntil([] { return !openMenuWindow().has_value(); }, 10s));
    };
    shoot(QStringLiteral("connected"));

    ASSERT_NO_FATAL_FAILURE(chooseInMenu(3));
    // The status follows once the service acknowledged the end.
    ASSERT_TRUE(kavo->waitForError("status: Disconnected. ")) << kavo->standardError().constData();
    ASSERT_TRUE(spinUntil([] { return !openMenuWindow().has_value(); }, 10s));
    shoot(QStringLiteral("idle"));

    ASSERT_NO_FATAL_FAILURE(recordByHand());
    shoot(QStringLiteral("manual-recording"));
}

// The desktop's tray ended and started again, or not there at all.
class TrayHostTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (kavo && kavo->running()) {
            kavo->signal(SIGTERM);
            kavo->waitForExit();
        }
        // The tests after this one expect the desktop's tray.
        EXPECT_TRUE(startTrayHost());
    }

    KavoHome home;
    service::ServiceStandIn service;
    std::unique_ptr<KavoProgram> kavo;
};

TEST_F(TrayHostTest, TheIconDocksAgainWhenTheTrayRestarts)
{
    ASSERT_TRUE(service.listen());
    kavo = std::make_unique<KavoProgram>(home, QStringList{"--server", service.origin()});
    ASSERT_TRUE(spinUntil([] { return trayIconDocked(); }, 20s)) << kavo->standardError().constData();
    ASSERT_TRUE(stopTrayHost());
    ASSERT_FALSE(trayIconDocked());
    ASSERT_TRUE(startTrayHost());
    EXPECT_TRUE(spinUntil([] { return trayIconDocked(); }, 20s)) << kavo->standardError().constData();
    EXPECT_TRUE(kavo->running());
}

TEST_F(TrayHostTest, WithoutATrayAndWithTheBarOffTheMainWindowOpens)
{
    {
        QSettings settings(QDir(home.path()).filePath(QStringLiteral(".config/dev.kavo.Kavo/Kavo.conf")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("showBar"), false);
    }
    ASSERT_TRUE(service.listen());
    ASSERT_TRUE(stopTrayHost());
    kavo = std::make_unique<KavoProgram>(home, QStringList{"--server", service.origin()});
    EXPECT_TRUE(spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 30s))
        << kavo->standardError().constData();
    EXPECT_TRUE(kavo->running());
}

} // namespace
} // namespace kavo::test
