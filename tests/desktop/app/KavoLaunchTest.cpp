// The real kavo program on the test desktop: its diagnostic switches, the one instance of the
// session and what a second launch hands over, and quitting while a recording runs.
#include "KavoProgram.h"
#include "StartupMessages.h"

#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/capture/LocalCapture.h"
#include "Kavo/platform/EventPoster.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "service/ServiceStandIn.h"
#include "support/FixtureApp.h"
#include "support/Mp4Probe.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A manifest as a crash leaves it: any process that recovers the library rewrites it.
QString plantUnfinishedManifest(const KavoHome& home)
{
    LocalCapture capture;
    capture.id = QUuid::createUuid();
    capture.createdAt = QDateTime::currentDateTimeUtc();
    capture.stage = LocalCapture::Stage::recording;
    CaptureJournal(home.library()).save(capture);
    return QDir(home.library()).filePath(LocalCapture::upperText(capture.id) + QStringLiteral(".json"));
}

bool busHasOwner(const QString& name)
{
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

qint64 busOwnerPid(const QString& name)
{
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().interface()->servicePid(name);
    return reply.isValid() ? qint64(reply.value()) : -1;
}

const QString instanceName = QStringLiteral("dev.kavo.Kavo");

class KavoLaunchTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(busHasOwner(instanceName)) << "a kavo of another test still runs"; }
    void TearDown() override
    {
        // The next test starts without an instance.
        spinUntil([] { return !busHasOwner(instanceName); }, 10s);
    }
    KavoHome home;
};

TEST_F(KavoLaunchTest, CheckPermissionAnswersBeforeTheModelStarts)
{
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    const QString manifest = plantUnfinishedManifest(home);
    const QByteArray planted = contents(manifest);

    const KavoRun run = runKavo(home, {"--server", service.origin(), "--check-permission"});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, "screen-recording-granted=true bundle=" +
                           QFileInfo(KavoProgram::executable()).absolutePath().toUtf8() + "\n");
    EXPECT_EQ(contents(manifest), planted) << "the library was recovered";
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(KavoLaunchTest, ListSourcesReplacesALinkPlantedAtItsPath)
{
    const QString path = QStringLiteral("/tmp/kavo-list-sources.txt");
    const QString target = QDir(home.path()).filePath(QStringLiteral("precious"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(target, path));

    const KavoRun run = runKavo(home, {"--list-sources", "--check-permission"});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    EXPECT_EQ(contents(target), "keep me");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ok \\d+ [1-9]\\d*$")).match(QString::fromUtf8(contents(path))).hasMatch())
        << contents(path).constData();
    QFile::remove(path);
}

TEST_F(KavoLaunchTest, WithoutADisplayTheDiagnosticsStillAnswer)
{
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(KavoProgram::executable(), {"--check-permission"});
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("screen-recording-granted=false bundle="));

    QFile::remove(QStringLiteral("/tmp/kavo-list-sources.txt"));
    process.start(KavoProgram::executable(), {"--list-sources"});
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(contents(QStringLiteral("/tmp/kavo-list-sources.txt")).startsWith("error "))
        << contents(QStringLiteral("/tmp/kavo-list-sources.txt")).constData();
    QFile::remove(QStringLiteral("/tmp/kavo-list-sources.txt"));
}

TEST_F(KavoLaunchTest, ASecondLaunchHandsOverAndLeavesTheLibraryAlone)
{
    KavoProgram first(home, {});
    ASSERT_TRUE(spinUntil([] { return busHasOwner(instanceName); }, 20s)) << first.standardError().constData();
    // Its start-up has recovered the library and listed the sources.
    ASSERT_TRUE(first.waitForError("refresh listed")) << first.standardError().constData();
    // Written after the first has recovered the library: only a second model would touch it.
    const QString manifest = plantUnfinishedManifest(home);
    const QByteArray planted = contents(manifest);

    struct Case {
        const char* name;
        QStringList arguments;
        QByteArray firstSays;
    };
    const Case cases[] = {
        {"switches the first does not take", {"--open-settings", "--pair"}, "ignored by the running instance: --pair"},
        {"a link", {"kavo-mac://pair?server=http%3A%2F%2F127.0.0.1%3A9&code=ABC"},
         "Setup link received for 127.0.0.1"},
        {"list sources beside it", {"--list-sources"}, ""},
        {"check permission beside it", {"--check-permission"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KavoRun run = runKavo(home, c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        if (!c.firstSays.isEmpty())
            EXPECT_TRUE(first.waitForError(c.firstSays)) << first.standardError().constData();
        EXPECT_EQ(busOwnerPid(instanceName), first.pid());
        EXPECT_TRUE(first.running());
    }
    EXPECT_EQ(contents(manifest), planted) << "a second process recovered the library";

    first.signal(SIGTERM);
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(KavoLaunchTest, TheStartupIdOfASecondLaunchBringsTheLibraryInFrontFocused)
{
    service::ServiceStandIn service;
    ASSERT_TRUE(service.listen());
    KavoProgram first(home, {"--server", service.origin(), "--open-library"});
    ASSERT_TRUE(spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 30s)) << first.standardError().constData();
    // The user works in another application since: a click there.
    FixtureApp fixture;
    ASSERT_TRUE(fixture.start());
    X11EventPoster poster;
    // Left of where the main window opens; clicked again until the fixture is mapped to take it.
    const QPointF inFixture(200, 400);
    ASSERT_TRUE(spinUntil([&] {
        for (const auto event : {EventPoster::MouseEvent::moved, EventPoster::MouseEvent::leftDown,
                                 EventPoster::MouseEvent::leftUp})
            poster.postMouse(event, inFixture);
        return spinUntil([] { return activeWindowName() == QStringLiteral("Kavo Fixture"); }, 1s);
    }, 20s));

    // Then opens the library again from a launcher, which stamps the launch with the time of its
    // click and shows its busy feedback until the launch says it is done.
    StartupMessages messages;
    const QString id = QStringLiteral("launcher-%1-0_TIME%2").arg(::getpid()).arg(xServerTime());
    QProcess second;
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), id);
    second.setProcessEnvironment(environment);
    second.start(KavoProgram::executable(), {"--open-library"});
    ASSERT_TRUE(second.waitForFinished(30'000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 10s)) << activeWindowName().toStdString();
    EXPECT_TRUE(spinUntil([&] { return messages.received().contains("remove: ID=" + id.toLatin1()); }, 10s))
        << messages.received().join('\n').constData();
}

TEST_F(KavoLaunchTest, WithoutASessionBusALockKeepsOneModel)
{
    QProcessEnvironment environment = home.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(KavoProgram::executable(), {});
    ASSERT_TRUE(first.waitForStarted());
    // The first holds the lock once a try of our own finds it taken.
    const QByteArray lock = QFile::encodeName(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(instanceName + ".lock"));
    ASSERT_TRUE(spinUntil([&] {
        const int fd = ::open(lock.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return taken;
    }));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(KavoProgram::executable(), {});
    ASSERT_TRUE(second.waitForFinished(20'000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20'000));
    EXPECT_EQ(first.exitCode(), 0);
}

// Paired through the stand-in at launch (the --pair run), then recording for the agent.
class KavoQuitTest : public KavoLaunchTest {
protected:
    // A service of its own each time: the keyring keeps a credential per service origin.
    std::unique_ptr<KavoProgram> startRecording(QStringList more = {})
    {
        serviceHolder = std::make_unique<service::ServiceStandIn>();
        service::ServiceStandIn& service = *serviceHolder;
        EXPECT_TRUE(service.listen());
        const auto code = service.issuePairingCode();
        auto kavo = std::make_unique<KavoProgram>(
            home, QStringList{"--server", service.origin(), "--code", code.code, "--pair"} + more);
        // The start-up's own share or the --pair run connects it, whichever comes first.
        EXPECT_TRUE(spinUntil(
            [&] {
                const auto device = service.device(code.deviceId);
                return device && device->ready;
            },
            60s))
            << kavo->standardError().constData();
        const QString id = service.enqueue(QStringLiteral("startRecording"), {}, code.deviceId);
        const auto reply = runTask(service.awaitReply(id), 60s);
        EXPECT_FALSE(reply.isError()) << reply.error().toStdString();
        return kavo;
    }
    std::unique_ptr<service::ServiceStandIn> serviceHolder;
};

TEST_F(KavoQuitTest, QuittingDuringARecordingEndsOnlyOnceItIsSaved)
{
    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        auto kavo = startRecording();
        ASSERT_TRUE(kavo && kavo->running());
        // Quit once the recording holds more than a second on disk.
        ASSERT_TRUE(spinUntil(
            [&] {
                for (const QFileInfo& file : QDir(home.library()).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files))
                    if (Mp4Probe::read(file.filePath()).duration > 1.0)
                        return true;
                return false;
            },
            30s));
        for (int i = 0; i < signals; ++i)
            kavo->signal(i == 0 ? SIGTERM : SIGINT);
        ASSERT_TRUE(kavo->waitForExit(60s));
        EXPECT_FALSE(kavo->crashed());
        EXPECT_EQ(kavo->exitCode(), 0) << kavo->standardError().constData();
        EXPECT_EQ(kavo->standardError().count("kavo: disconnected: "), 1) << kavo->standardError().constData();

        const QList<LocalCapture> kept = CaptureJournal(home.library()).load();
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(kept.first().stage, LocalCapture::Stage::saved);
        const Mp4Probe video = Mp4Probe::read(QDir(home.library()).filePath(kept.first().fileName()));
        EXPECT_TRUE(video.opened);
        EXPECT_GT(video.frameCount, 0);
        EXPECT_GT(video.duration, 1.0);
        // The next case starts with no instance and an empty library.
        ASSERT_TRUE(spinUntil([] { return !busHasOwner(instanceName); }, 10s));
        QDir(home.library()).removeRecursively();
    }
}

TEST_F(KavoQuitTest, StopRecordingByItsShortcutInTheMainWindow)
{
    auto kavo = startRecording({"--open-library"});
    ASSERT_TRUE(kavo && kavo->running());
    ASSERT_TRUE(spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 20s))
        << activeWindowName().toStdString();
    ASSERT_FALSE(kavo->standardError().contains("kavo: disconnected: "));
    X11EventPoster poster;
    const KeyModifiers chord{.shift = true, .control = true};
    // The full stop has a key of its own: nothing is remapped.
    EXPECT_FALSE(poster.prepareKey(EventKey::of(U'.')));
    ASSERT_TRUE(poster.postKey(EventKey::of(U'.'), chord, true, KeyDestination::toSystem()));
    ASSERT_TRUE(poster.postKey(EventKey::of(U'.'), chord, false, KeyDestination::toSystem()));
    ASSERT_TRUE(kavo->waitForError("kavo: disconnected: ", 30s)) << kavo->standardError().constData();
    // Stopped, not quit: the recording is kept and Kavo runs on.
    ASSERT_TRUE(spinUntil([&] {
        const QList<LocalCapture> kept = CaptureJournal(home.library()).load();
        return !kept.isEmpty() && kept.first().stage == LocalCapture::Stage::saved;
    }));
    EXPECT_TRUE(kavo->running());
    kavo->signal(SIGTERM);
    ASSERT_TRUE(kavo->waitForExit());
    EXPECT_EQ(kavo->exitCode(), 0);
}

} // namespace
} // namespace kavo::test
