#include "ConnectionFixture.h"

#include "Kavo/capture/KavoHTTPError.h"
#include "Kavo/platform/Spawn.h"

namespace kavo::test {

using service::ScriptedAnswer;

namespace {

ScriptedAnswer refusal(int status, QString serviceCode = {})
{
    ScriptedAnswer answer;
    answer.status = status;
    if (!serviceCode.isEmpty())
        answer.serviceCode = serviceCode;
    return answer;
}

} // namespace

class StudioPairing : public ConnectionTest {};

TEST_F(StudioPairing, ByCodeThenResumeWithTheSavedCredential)
{
    const auto code = pairByCode();
    EXPECT_TRUE(studio().paired());
    EXPECT_TRUE(studio().code().isEmpty());
    EXPECT_EQ(studio().status(), QStringLiteral("Connected. Your agent can record Display 1 whenever it needs to."));
    const auto device = service.device(code.deviceId);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->ready);
    EXPECT_EQ(device->deviceName, QStringLiteral("Mac"));
    ASSERT_TRUE(stored(service.origin()));
    EXPECT_EQ(stored(service.origin())->accessToken, device->accessToken);
    EXPECT_FALSE(studio().refreshTask.isFinished());

    runTask(studio().disconnect());
    EXPECT_TRUE(studio().paired());
    runTask(studio().pair());
    ASSERT_TRUE(studio().connected()) << studio().status().toStdString();
    EXPECT_EQ(requestCount(QStringLiteral("pair")), 1);
    EXPECT_EQ(requestCount(QStringLiteral("device/resume")), 1);
    EXPECT_EQ(service.device(code.deviceId)->refreshCount, 1);
    EXPECT_EQ(stored(service.origin())->refreshToken, service.device(code.deviceId)->refreshToken);
}

TEST_F(StudioPairing, ResumeRefusedFallsBackToTheCodeOrAsksForOne)
{
    pairByCode();
    runTask(studio().disconnect());

    service.script(QStringLiteral("device/refresh"), refusal(401, QStringLiteral("device_credentials_invalid")));
    runTask(studio().pair());
    EXPECT_FALSE(studio().connected());
    EXPECT_FALSE(studio().paired());
    EXPECT_FALSE(stored(service.origin()));
    EXPECT_EQ(studio().status(), QStringLiteral("This computer's saved pairing is no longer valid. Enter a new code from your "
                                                "agent or open a setup link, then share again."));

    // With a code in the field the same attempt pairs anew.
    pairByCode();
    EXPECT_TRUE(studio().paired());
}

TEST_F(StudioPairing, FailuresLeaveNoTokenAndTellTheServiceWhenOneWasHeld)
{
    struct Case {
        const char* name;
        QString mode;
        std::optional<ScriptedAnswer> ready;
        QString status;
        bool disconnectSent;
    };
    const Case cases[] = {
        {"wrong mode", QStringLiteral("browser"), std::nullopt,
         QStringLiteral("Ask your agent to use desktop_recording_pair for this desktop app."), true},
        {"ready refused", QStringLiteral("desktop"), refusal(500), describe(KavoHTTPError(500)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        if (c.ready)
            service.script(QStringLiteral("ready"), *c.ready);
        studio().setCode(service.issuePairingCode(c.mode).code);
        runTask(studio().pair());
        EXPECT_FALSE(studio().connected());
        EXPECT_FALSE(studio().busy());
        EXPECT_FALSE(studio().token);
        EXPECT_EQ(studio().status(), c.status);
        EXPECT_EQ(requestCount(QStringLiteral("disconnect")), c.disconnectSent ? 1 : 0);
    }
    // The identity from the refused ready stays saved: the next attempt resumes.
    EXPECT_TRUE(studio().paired());
}

TEST_F(StudioPairing, SecondAttemptWhileTheFirstWaitsReturnsAtOnce)
{
    ScriptedAnswer slow;
    slow.delay = std::chrono::milliseconds(300);
    service.script(QStringLiteral("ready"), slow);
    studio().setCode(service.issuePairingCode().code);
    auto first = spawn(&Studio::pair, &studio());
    ASSERT_TRUE(runTask(service.awaitRequest(QStringLiteral("ready"))).body.size() > 0);
    runTask(studio().pair());
    EXPECT_TRUE(studio().busy());
    runTask(first.join());
    EXPECT_TRUE(studio().connected());
    EXPECT_EQ(requestCount(QStringLiteral("pair")), 1);
}

class StudioSetupLink : public ConnectionTest {};

TEST_F(StudioSetupLink, RefusalsOnlySetTheStatus)
{
    const QString unsupportedServer =
        QStringLiteral("The setup link points to an unsupported server. Use an HTTPS Kavo server.");
    struct Case {
        QString link;
        QString status; // empty: ignored without a change
    };
    const Case cases[] = {
        {QStringLiteral("https://pair?server=https://a.example&code=1"), {}},
        {QStringLiteral("kavo-mac://other?server=https://a.example&code=1"), QStringLiteral("This Kavo link is not supported.")},
        {QStringLiteral("kavo-mac://pair"), QStringLiteral("This Kavo link is not supported.")},
        {QStringLiteral("kavo-mac://pair?server=http://a.example&code=1"), unsupportedServer},
        {QStringLiteral("kavo-mac://pair?server=https://a.example/path&code=1"), unsupportedServer},
        {QStringLiteral("kavo-mac://pair?server=https://a.example%23frag&code=1"), unsupportedServer},
        {QStringLiteral("kavo-mac://pair?server=https://user@a.example&code=1"), unsupportedServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        studio().setStatus(QStringLiteral("before"));
        studio().applySetupLink(QUrl(c.link));
        EXPECT_EQ(studio().status(), c.status.isEmpty() ? QStringLiteral("before") : c.status);
        EXPECT_EQ(studio().server(), service.origin());
        EXPECT_FALSE(studio().pendingSetupLink());
    }
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(StudioSetupLink, ForThePairedOriginResumesByItself)
{
    const auto code = pairByCode();
    runTask(studio().disconnect());
    studio().setCode(QStringLiteral("typed"));
    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=%1&code=ignored").arg(service.origin())));
    EXPECT_TRUE(studio().code().isEmpty());
    EXPECT_EQ(studio().status(), QStringLiteral("This computer is already paired with 127.0.0.1."));
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); }));
    EXPECT_EQ(requestCount(QStringLiteral("pair")), 1);
    EXPECT_EQ(requestCount(QStringLiteral("device/resume")), 1);
}

TEST_F(StudioSetupLink, ForANewOriginAsksBeforePairingAndNamesTheHost)
{
    // The model points at another origin; the link at the stand-in on "localhost".
    studio().setServer(QStringLiteral("https://kavo.example"));
    const auto code = service.issuePairingCode();
    const QString origin = QStringLiteral("http://localhost:%1").arg(service.port());
    QStringList asked;
    QObject::connect(&studio(), &Studio::setupLinkNeedsConfirmation, [&](const QString& host) { asked.append(host); });

    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=%1&code=%2").arg(origin, code.code)));
    EXPECT_EQ(asked, QStringList{QStringLiteral("localhost")});
    EXPECT_EQ(studio().pendingSetupLink(), QStringLiteral("localhost"));
    EXPECT_EQ(studio().server(), origin);
    EXPECT_EQ(studio().code(), code.code);
    EXPECT_EQ(studio().status(), QStringLiteral("Setup link received for localhost. Confirm to pair this computer with it."));
    // Nothing reaches the service until the user says yes.
    settle();
    EXPECT_TRUE(service.requests().isEmpty());

    studio().confirmSetupLink();
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); })) << studio().status().toStdString();
    EXPECT_TRUE(studio().showHUD());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(stored(origin));
}

TEST_F(StudioSetupLink, DeclinedOrWithoutCodeNeverPairs)
{
    const QString origin = QStringLiteral("http://localhost:%1").arg(service.port());
    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=%1").arg(origin)));
    EXPECT_EQ(studio().status(), QStringLiteral("Setup link received without a code. Ask for a new link."));
    EXPECT_FALSE(studio().pendingSetupLink());

    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=%1&code=abc").arg(origin)));
    ASSERT_TRUE(studio().pendingSetupLink());
    studio().declineSetupLink();
    EXPECT_FALSE(studio().pendingSetupLink());
    EXPECT_TRUE(studio().code().isEmpty());
    studio().confirmSetupLink(); // nothing left to confirm
    settle();
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(StudioSetupLink, AutoShareNeedsAPairedIdleModelAndNoRequiredUpdate)
{
    pairByCode();
    runTask(studio().disconnect());
    service.clearRequests();
    studio().setUpdate(UpdateDecision::required(QStringLiteral("9.0.0")));
    runTask(studio().autoShare());
    studio().setUpdate({});
    studio().setSources({});
    studio().setSelection(QString());
    runTask(studio().autoShare());
    EXPECT_TRUE(service.requests().isEmpty());
}

} // namespace kavo::test
