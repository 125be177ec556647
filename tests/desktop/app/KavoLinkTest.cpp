// Setup links reach Kavo as the desktop hands them over: Kavo installed with its desktop file
// as the kavo-mac: handler, links opened with xdg-open, once with Kavo running and once
// starting it, each pairing only after the user's confirmation.
#include "KavoProgram.h"

#include "Kavo/capture/CaptureJournal.h"
#include "Kavo/capture/LocalCapture.h"
#include "Kavo/platform/EventPoster.h"
#include "Kavo/platform/AXVocabulary.h"
#include "Kavo/platform/linux/atspi/AtspiAccessibility.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11WindowServer.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace kavo::test {
namespace {

using namespace std::chrono_literals;

const QString instanceName = QStringLiteral("dev.kavo.Kavo");

qint64 busOwnerPid()
{
    const QDBusReply<uint> reply = QDBusConnection::sessionBus().interface()->servicePid(instanceName);
    return reply.isValid() ? qint64(reply.value()) : -1;
}

int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120'000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

class KavoLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(busOwnerPid(), -1) << "a kavo of another test still runs";
        prefix = QDir::home().filePath(QStringLiteral(".local"));
        QByteArray output;
        ASSERT_EQ(run(QStringLiteral("cmake"), {"--install", KAVO_TEST_BINARY_DIR, "--prefix", prefix}, &output), 0)
            << output.constData();
        desktopFile = prefix + QStringLiteral("/share/applications/dev.kavo.Kavo.desktop");
        ASSERT_EQ(run(QStringLiteral("update-desktop-database"), {prefix + QStringLiteral("/share/applications")}), 0);
        ASSERT_EQ(run(QStringLiteral("xdg-mime"), {"default", "dev.kavo.Kavo.desktop", "x-scheme-handler/kavo-mac"}), 0);
    }

    // Answers the confirmation Kavo shows: "Pair" is the button before the default "Cancel".
    void confirm()
    {
        ASSERT_TRUE(spinUntil([] { return activeWindowName() == QStringLiteral("Kavo"); }, 20s))
            << activeWindowName().toStdString();
        // The keys go to the question once its default answer has the keyboard focus.
        X11WindowServer windows;
        AtspiAccessibility accessibility(windows);
        ASSERT_TRUE(spinUntil([&] {
            const std::optional<AXElement> app = activeApplication(accessibility);
            const std::optional<AXElement> cancel = app ? namedElement(accessibility, *app, QStringLiteral("Cancel"))
                                                        : std::nullopt;
            return cancel
                && accessibility.copyAttributeValue(*cancel, QString(ax::attribute::focused)).value == AXValue(true);
        }, 20s));
        X11EventPoster poster;
        const auto press = [&](EventKey key, KeyModifiers modifiers) {
            ASSERT_TRUE(poster.postKey(key, modifiers, true, KeyDestination::toSystem()));
            ASSERT_TRUE(poster.postKey(key, modifiers, false, KeyDestination::toSystem()));
        };
        press(EventKey::named(EventKey::Name::tab), {.shift = true, .control = false});
        press(EventKey::named(EventKey::Name::space), {});
    }

    static bool ready(const service::ServiceStandIn& service, const QString& deviceId)
    {
        return spinUntil(
            [&] {
                const auto device = service.device(deviceId);
                return device && device->ready;
            },
            60s);
    }

    QString prefix;
    QString desktopFile;
};

TEST_F(KavoLinkTest, TheDesktopFileIsValidAndNamesTheInstalledProgram)
{
    QByteArray output;
    EXPECT_EQ(run(QStringLiteral("desktop-file-validate"), {desktopFile}, &output), 0);
    EXPECT_TRUE(output.trimmed().isEmpty()) << output.constData();
    QFile file(desktopFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("Exec=" + prefix.toUtf8() + "/bin/kavo %u")) << text.constData();
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/kavo-mac;"));
    EXPECT_TRUE(QFile::exists(prefix + QStringLiteral("/share/icons/hicolor/48x48/apps/dev.kavo.Kavo.png")));
    QByteArray handler;
    run(QStringLiteral("xdg-mime"), {"query", "default", "x-scheme-handler/kavo-mac"}, &handler);
    EXPECT_EQ(handler.trimmed(), "dev.kavo.Kavo.desktop");
}

TEST_F(KavoLinkTest, ALinkOpenedWarmThenColdPairsAfterTheConfirmation)
{
    const QString installed = prefix + QStringLiteral("/bin/kavo");

    // Warm: Kavo runs; the link's process hands it over and exits.
    service::ServiceStandIn first;
    ASSERT_TRUE(first.listen());
    QProcess running;
    QByteArray said;
    // Read as it comes: a full pipe would stop Kavo at its next log line.
    running.setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(&running, &QProcess::readyReadStandardError, &running,
                     [&] { said += running.readAllStandardError(); });
    running.start(installed, {});
    ASSERT_TRUE(spinUntil([] { return busOwnerPid() > 0; }, 20s));
    const qint64 owner = busOwnerPid();
    // Its start-up has been through the library (and listed the sources) before the manifest
    // is planted.
    ASSERT_TRUE(spinUntil([&] { return said.contains("refresh listed"); }));
    LocalCapture planted;
    planted.id = QUuid::createUuid();
    planted.createdAt = QDateTime::currentDateTimeUtc();
    const CaptureJournal journal(QDir::home().filePath(QStringLiteral("Movies/Kavo")));
    journal.save(planted);
    const QString manifest = QDir(journal.directory).filePath(LocalCapture::upperText(planted.id) + ".json");
    QFile before(manifest);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray plantedBytes = before.readAll();

    const auto warm = first.issuePairingCode();
    QProcess handing;
    handing.start(QStringLiteral("xdg-open"), {warm.setupLink});
    ASSERT_TRUE(spinUntil([&] { return handing.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(handing.exitCode(), 0);
    EXPECT_EQ(busOwnerPid(), owner);
    confirm();
    EXPECT_TRUE(ready(first, warm.deviceId));
    QFile after(manifest);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), plantedBytes) << "the link's process recovered the library";
    ::kill(pid_t(running.processId()), SIGTERM);
    // The event loop turns meanwhile: the stand-in in this process answers the teardown.
    ASSERT_TRUE(spinUntil([&] { return running.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(running.exitCode(), 0);
    ASSERT_TRUE(spinUntil([] { return busOwnerPid() < 0; }));

    // Cold: the link starts Kavo.
    service::ServiceStandIn second;
    ASSERT_TRUE(second.listen());
    const auto cold = second.issuePairingCode();
    QProcess opener;
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    opener.start(QStringLiteral("xdg-open"), {cold.setupLink});
    ASSERT_TRUE(spinUntil([] { return busOwnerPid() > 0; }, 20s));
    confirm();
    EXPECT_TRUE(ready(second, cold.deviceId));
    ::kill(pid_t(busOwnerPid()), SIGTERM);
    ASSERT_TRUE(spinUntil([&] { return opener.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(opener.exitCode(), 0);
}

} // namespace
} // namespace kavo::test
