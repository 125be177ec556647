#include "ConnectionFixture.h"

#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/platform/task/Spawn.h"

namespace kavo::test {

using service::ScriptedAnswer;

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
        const auto code = service.issuePairingCode(c.mode);
        studio().setCode(code.code);
        runTask(studio().pair());
        EXPECT_FALSE(studio().connected());
        EXPECT_FALSE(studio().busy());
        EXPECT_FALSE(studio().token);
        EXPECT_EQ(studio().status(), c.status);
        ASSERT_EQ(requestCount(QStringLiteral("disconnect")), c.disconnectSent ? 1 : 0);
        // Told with the credential the failed attempt had just been given.
        const auto device = service.device(code.deviceId);
        const QByteArray bearer = service.requests(QStringLiteral("disconnect")).first().header("Authorization");
        EXPECT_TRUE(bearer == "Bearer " + device->connectionToken.toUtf8() || bearer == "Bearer " + device->accessToken.toUtf8())
            << bearer.size();
    }
    // The identity from the refused ready stays saved: the next attempt resumes.
    EXPECT_TRUE(studio().paired());
}

TEST_F(StudioPairing, SecondAttemptWhileTheFirstWaitsReturnsAtOnce)
{
    service.script(QStringLiteral("ready"), delayed(std::chrono::milliseconds(300)));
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
    studio().setRecording(true);
    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=https://a.example&code=1")));
    EXPECT_EQ(studio().status(), QStringLiteral("Finish or stop the current recording before using a setup link."));
    EXPECT_EQ(studio().server(), service.origin());
    studio().setRecording(false);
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

    studio().setSelection(QString()); // the default source is taken
    studio().confirmSetupLink();
    EXPECT_EQ(studio().status(), QStringLiteral("Setup link received. Connecting…"));
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); })) << studio().status().toStdString();
    EXPECT_EQ(studio().selection(), QStringLiteral("display-1"));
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

    // Paired here; a link for another origin, declined, leaves this pairing as it was.
    studio().setServer(service.origin());
    pairByCode();
    runTask(studio().disconnect());
    service.clearRequests();
    studio().applySetupLink(QUrl(QStringLiteral("kavo-mac://pair?server=%1&code=abc").arg(origin)));
    ASSERT_TRUE(studio().pendingSetupLink());
    EXPECT_EQ(studio().server(), origin);
    EXPECT_FALSE(studio().paired());
    studio().declineSetupLink();
    EXPECT_FALSE(studio().pendingSetupLink());
    EXPECT_TRUE(studio().code().isEmpty());
    EXPECT_EQ(studio().server(), service.origin());
    EXPECT_TRUE(studio().paired());
    studio().confirmSetupLink(); // nothing left to confirm
    settle();
    EXPECT_TRUE(service.requests(QStringLiteral("pair")).isEmpty());
    EXPECT_TRUE(service.requests(QStringLiteral("device/refresh")).isEmpty());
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
