// System events and link hand-off over the test desktop's session bus: a stand-in of logind
// and the screensaver sends the signals, a second process hands its link over.
#include "LogindStandIn.h"

#include "desktop/capture/TestWindows.h"

#include "Kavo/platform/linux/session/DBusLinkHandoff.h"
#include "Kavo/platform/linux/session/DBusSystemEvents.h"

#include "service/ServiceStandIn.h"
#include "support/RunTask.h"
#include "unit/model/ModelFixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QUuid>
#include <QGuiApplication>
#include <QWidget>

namespace kavo::test {

namespace {

// Sends the signal until the events report it: the events ask logind for their session
// first and only then listen to it.
template <typename Send>
bool sendUntilSeen(Send send, QSignalSpy& spy)
{
    return spinUntil([&] {
        if (spy.isEmpty())
            send();
        return !spy.isEmpty();
    });
}

} // namespace

class SessionEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logind.start()) << "the session bus has no room for the logind stand-in";
        events = std::make_unique<DBusSystemEvents>(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
        ASSERT_TRUE(spinUntil([this] { return logind.sessionLookups > 0; }));
    }

    LogindStandIn logind;
    std::unique_ptr<DBusSystemEvents> events;
};

TEST_F(SessionEvents, GoingToSleepLockingAndBlankingAreTold)
{
    QSignalSpy sleep(events.get(), &SystemEvents::willSleep);
    QSignalSpy wake(events.get(), &SystemEvents::didWake);
    QSignalSpy locked(events.get(), &SystemEvents::screenLocked);
    QSignalSpy resigned(events.get(), &SystemEvents::sessionResigned);
    QSignalSpy blank(events.get(), &SystemEvents::screensDidSleep);

    // Once a lock is seen, the session is watched and every later signal arrives in order.
    ASSERT_TRUE(sendUntilSeen([this] { logind.lock(); }, locked));
    // The waking and unlocking edges end nothing: sent first, they must not count.
    logind.setActive(true);
    logind.screenSaverActive(false);
    logind.setActive(false);
    logind.screenSaverActive(true);
    logind.prepareForSleep(true);
    ASSERT_TRUE(spinUntil([&] { return !sleep.isEmpty(); }));
    EXPECT_EQ(resigned.size(), 1);
    EXPECT_EQ(blank.size(), 1);
    EXPECT_TRUE(wake.isEmpty());
    logind.prepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return !wake.isEmpty(); }));
    EXPECT_EQ(sleep.size(), 1);

    // Active only invalidated: read back, and only false counts.
    logind.invalidateActive(true);
    ASSERT_TRUE(spinUntil([&] { return logind.activeReads() == 1; }));
    logind.invalidateActive(false);
    ASSERT_TRUE(spinUntil([&] { return resigned.size() == 2; }));
    EXPECT_EQ(logind.activeReads(), 2);
}

TEST_F(SessionEvents, TheSleepDelayIsALogindDelayInhibitorHeldUntilReleased)
{
    events->setSleepDelayed(true);
    events->setSleepDelayed(true); // one is enough
    ASSERT_TRUE(spinUntil([this] { return logind.inhibitorHeld(); }));
    ASSERT_EQ(logind.inhibits.size(), 1);
    EXPECT_EQ(logind.inhibits.first().at(0), QStringLiteral("sleep"));
    EXPECT_EQ(logind.inhibits.first().at(3), QStringLiteral("delay"));
    events->setSleepDelayed(false);
    EXPECT_TRUE(spinUntil([this] { return !logind.inhibitorHeld(); }));
}

TEST_F(SessionEvents, TheApplicationComingToTheFrontIsTold)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavo activation"));
    window.resize(200, 100);
    const auto bringToFront = [&] {
        window.show();
        window.activateWindow();
    };
    // This window first has the focus; another application's new window takes it, and this
    // application is in the background.
    ASSERT_TRUE(spinUntil([&] {
        bringToFront();
        return window.isActiveWindow();
    }));
    TestWindows other;
    other.open(QStringLiteral("front"), QRect(300, 300, 200, 100), Qt::darkGreen);
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }));

    QSignalSpy activated(events.get(), &SystemEvents::applicationActivated);
    ASSERT_TRUE(spinUntil([&] {
        bringToFront();
        return !activated.isEmpty();
    }));
}

// The model on fakes apart from the system events, against the service stand-in.
class SessionEventsModel : public ModelTest {};

TEST_F(SessionEventsModel, SleepEndsTheConnectionAfterHoldingTheDelay)
{
    LogindStandIn logind;
    ASSERT_TRUE(logind.start());
    DBusSystemEvents events(QDBusConnection::sessionBus(), QDBusConnection::sessionBus());
    ASSERT_TRUE(spinUntil([&] { return logind.sessionLookups > 0; }));
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    clock.setNow(QDateTime::currentDateTimeUtc());
    studio().setServer(service.origin());
    studio().updateManifest = QUrl(service.origin() + QStringLiteral("/downloads/mac.json"));
    QByteArray standardError;
    studio().writeStandardError = [&](const QByteArray& line) { standardError += line; };
    CaptureSource display;
    display.id = QStringLiteral("display:1");
    display.title = QStringLiteral("Display 1");
    display.displayIDs = {1};
    studio().setSources({display});
    studio().setSelection(display.id);
    screen.accessGranted = false;
    runTask(studio().start({}, &events));

    studio().setCode(service.issuePairingCode().code);
    runTask(studio().pair());
    ASSERT_TRUE(studio().connected()) << studio().status().toStdString();
    ASSERT_TRUE(spinUntil([&] { return logind.inhibitorHeld(); }));

    logind.prepareForSleep(true);
    ASSERT_TRUE(spinUntil([&] { return !studio().connected() && !studio().disconnecting; }));
    EXPECT_TRUE(studio().status().startsWith(QStringLiteral("The computer went to sleep")));
    EXPECT_TRUE(standardError.startsWith("kavo: disconnected: The computer went to sleep"));
    EXPECT_EQ(service.requests(QStringLiteral("disconnect")).size(), 1);
    // Saved and told: the sleep may go on.
    EXPECT_TRUE(spinUntil([&] { return !logind.inhibitorHeld(); }));
}

TEST(LinkHandoff, ASecondProcessHandsItsLinkToTheFirst)
{
    const QString name = QStringLiteral("dev.kavo.Test.Links%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString link = QStringLiteral("kavo-mac://pair?server=https://a.example&code=12345");
    const QString program = QStringLiteral(KAVO_TEST_BINARY_DIR "/tests/programs/kavo_link_handoff");

    // Nobody running yet: the second start finds no first and would be the first itself.
    {
        QProcess alone;
        alone.start(program, {name, link});
        ASSERT_TRUE(alone.waitForFinished(20'000));
        EXPECT_EQ(alone.exitCode(), 2);
    }

    DBusLinkHandoff first(QDBusConnection::sessionBus(), name);
    ASSERT_TRUE(first.claim());
    DBusLinkHandoff rival(QDBusConnection::sessionBus(), name);
    EXPECT_FALSE(rival.claim()); // one receiver of links
    QSignalSpy received(&first, &LinkHandoff::linkReceived);

    QProcess second;
    second.start(program, {name, link});
    ASSERT_TRUE(spinUntil([&] { return !received.isEmpty(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(received.first().first().toUrl(), QUrl(link));

    // Anything but a kavo-mac: link is dropped on the way in.
    QProcess other;
    other.start(program, {name, QStringLiteral("file:///etc/passwd")});
    ASSERT_TRUE(spinUntil([&] { return other.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_EQ(received.size(), 1);
}

} // namespace kavo::test
