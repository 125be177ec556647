// The command loop on the test desktop: the model paired with the service stand-in over real
// HTTP relays the agent's desktop methods to a real desktop control of the Qt fixture's
// window, on the control's worker, and answers with the value and the meta block.
#include "Kavo/agent/ControlAgentDesktop.h"
#include "Kavo/control/DesktopControl.h"
#include "Kavo/model/DesktopControls.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/platform/linux/ocr/TesseractTextRecognizer.h"
#include "Kavo/platform/linux/x11/X11EventPoster.h"
#include "Kavo/platform/linux/x11/X11ScreenCapture.h"
#include "Kavo/platform/linux/x11/X11WindowControl.h"
#include "desktop/FixtureDesktop.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeFloatingBar.h"
#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavo {
namespace {

using namespace std::chrono_literals;
using service::CommandReply;
using test::runTask;
using test::spinUntil;

// Real controls of real windows, as the application makes them.
class LinuxDesktopControls final : public DesktopControls {
public:
    explicit LinuxDesktopControls(DesktopControl::Services services) : m_services(services) {}
    bool available() const override { return DesktopControl::available(m_services.accessibility); }
    void requestPermission() override {}
    std::shared_ptr<DesktopControl> make(std::uint32_t windowID) override
    {
        DesktopControl::Settings settings;
        settings.webOrigin = [] { return Studio::defaultServer; };
        settings.visualOnlyApps = [] { return QStringList(); };
        return std::make_shared<DesktopControl>(windowID, m_services, std::move(settings));
    }
    qint64 pid(const DesktopControl& control) const override { return control.pid(); }
    void endRecording(DesktopControl& control) override { control.endRecording(); }

private:
    DesktopControl::Services m_services;
};

class CommandLoopDesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
        ASSERT_TRUE(desktop.start());
        ASSERT_TRUE(service.listen());
        controls = std::make_unique<LinuxDesktopControls>(DesktopControl::Services {
            desktop.accessibility(), desktop.windows(), windowControl, poster, capture, recognizer, Clock::system()});
        agentDesktop = std::make_unique<ControlAgentDesktop>(windowControl);
        StudioServices services {capture, desktop.windows(), Clock::system(), credentials, *controls,
                                 [](Studio&) { return std::unique_ptr<FloatingBar>(std::make_unique<test::FakeFloatingBar>()); }};
        studio = std::make_unique<Studio>(CaptureJournal(library.path()), services);
        studio->agentDesktop = agentDesktop.get();
        studio->writeStandardError = [this](const QByteArray& line) { standardError += line; };
        studio->setServer(service.origin());

        const std::uint32_t window = desktop.fixture().window();
        CaptureSource source;
        source.id = QStringLiteral("window-%1").arg(window);
        source.title = QStringLiteral("Fixture — Kavo fixture");
        source.windowIDs = {window};
        source.width = 800;
        source.height = 600;
        studio->setSources({source});
        studio->setSelection(source.id);
        studio->setAllowControl(true);
        studio->setCode(service.issuePairingCode().code);
        runTask(studio->pair());
        ASSERT_TRUE(studio->connected()) << studio->status().toStdString();
    }

    void TearDown() override
    {
        if (studio && (studio->connected() || studio->disconnecting))
            runTask(studio->disconnectAndWait());
        if (studio)
            spinUntil([this] { return studio->loop.isFinished(); });
        studio.reset();
    }

    CommandReply reply(const QString& method, const QJsonArray& args = {})
    {
        const QString id = service.enqueue(method, args, studio->identity->deviceId);
        return runTask(service.awaitReply(id), 60s);
    }

    static QString refOf(const QString& outline, const QString& label)
    {
        for (const QString& line : outline.split(u'\n')) {
            if (!line.contains(label))
                continue;
            const qsizetype at = line.indexOf(QStringLiteral("ref_"));
            qsizetype end = at + 4;
            while (end < line.size() && line[end].isDigit())
                ++end;
            return at < 0 ? QString() : line.mid(at, end - at);
        }
        return {};
    }

    QTemporaryDir settingsFolder;
    QTemporaryDir library;
    test::FixtureDesktop desktop;
    X11WindowControl windowControl;
    X11EventPoster poster;
    X11ScreenCapture capture;
    TesseractTextRecognizer recognizer;
    test::FakeCredentialStore credentials;
    service::ServiceStandIn service;
    std::unique_ptr<LinuxDesktopControls> controls;
    std::unique_ptr<ControlAgentDesktop> agentDesktop;
    std::unique_ptr<Studio> studio;
    QByteArray standardError;
};

TEST_F(CommandLoopDesktopTest, DesktopMethodsReachTheSharedWindowThroughTheLoop)
{
    const CommandReply read = reply(QStringLiteral("readPage"));
    ASSERT_FALSE(read.isError()) << read.error().toStdString();
    const QString outline = read.value().toString();
    EXPECT_TRUE(outline.contains(QStringLiteral("button \"Save\""))) << qPrintable(outline);
    const QString save = refOf(outline, QStringLiteral("button \"Save\""));
    ASSERT_FALSE(save.isEmpty());

    const int since = desktop.fixture().mark();
    const CommandReply click = reply(QStringLiteral("pointer"),
                                     QJsonArray {QStringLiteral("left_click"), QJsonObject {{"type", "ref"}, {"ref", save}}});
    ASSERT_FALSE(click.isError()) << click.error().toStdString();
    EXPECT_TRUE(click.value().isNull());
    EXPECT_TRUE(desktop.fixture().waitForLine(QStringLiteral("pressed save"), since, 10s));
    // The click is in the telemetry of the reply and of the next one.
    EXPECT_FALSE(click.meta().value("semanticTimeline").toArray().isEmpty());
    EXPECT_FALSE(reply(QStringLiteral("markDemoMoment")).meta().value("pointerTelemetry").toArray().isEmpty());

    const QString url = reply(QStringLiteral("currentUrl")).value().toString();
    EXPECT_TRUE(url.startsWith(Studio::defaultServer + QStringLiteral("/desktop/"))) << qPrintable(url);
    EXPECT_NE(url, Studio::defaultServer + QStringLiteral("/desktop/unknown"));
}

TEST_F(CommandLoopDesktopTest, AFailedDesktopMethodIsAnsweredWithItsCodeAndTheLoopGoesOn)
{
    EXPECT_EQ(reply(QStringLiteral("pointer"), QJsonArray {QStringLiteral("left_click")}).error(),
              "local_method_forbidden");
    EXPECT_EQ(reply(QStringLiteral("formInput"), QJsonArray {QStringLiteral("ref_99999"), true}).error(),
              "local_browser_action_failed");
    EXPECT_TRUE(standardError.contains("kavo command pointer failed: local_method_forbidden: invalid pointer target\n"))
        << standardError.constData();
    EXPECT_TRUE(studio->connected());
    EXPECT_TRUE(reply(QStringLiteral("pageText")).value().toString().contains(QStringLiteral("Welcome to the")));
}

} // namespace
} // namespace kavo
