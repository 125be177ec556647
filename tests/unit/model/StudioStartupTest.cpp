#include "ConnectionFixture.h"

#include "Kavo/platform/shared/KavoError.h"

namespace kavo::test {

namespace {

DeviceIdentity identityFor(const QString& device)
{
    return {device, QStringLiteral("access-") + device, 4e12, QStringLiteral("refresh-") + device, 5e12};
}

} // namespace

class StudioStartup : public ConnectionTest {
protected:
    void startWith(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("kavo"));
        runTask(studio().start(arguments, &events));
    }
    FakeSystemEvents events;
};

TEST_F(StudioStartup, RepairsTheLibrary)
{
    using Stage = LocalCapture::Stage;
    const std::pair<Stage, Stage> cases[] = {
        {Stage::recording, Stage::interrupted},
        {Stage::finalizing, Stage::interrupted},
        {Stage::uploading, Stage::saved},
        {Stage::uploaded, Stage::uploaded},
    };
    for (const auto& [before, after] : cases) {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = clock.now();
        capture.stage = before;
        studio().journal().save(capture);
    }
    screen.accessGranted = false;
    startWith({});
    ASSERT_EQ(studio().recent().size(), 4);
    QMap<Stage, int> stages;
    for (const LocalCapture& capture : studio().recent())
        ++stages[capture.stage];
    EXPECT_EQ(stages.value(Stage::interrupted), 2);
    EXPECT_EQ(stages.value(Stage::saved), 1);
    EXPECT_EQ(stages.value(Stage::uploaded), 1);
    EXPECT_EQ(studio().status(), Studio::initialStatus);
}

TEST_F(StudioStartup, LaunchSwitches)
{
    struct Case {
        QStringList arguments;
        QString server;
        QString code;
    };
    const QString initial = QStringLiteral("https://initial.example");
    const Case cases[] = {
        {{QStringLiteral("--server"), QStringLiteral("https://a.example")}, QStringLiteral("https://a.example"), {}},
        {{QStringLiteral("--code"), QStringLiteral(" 12 34 ")}, initial, QStringLiteral(" 12 34 ")},
        {{QStringLiteral("--server")}, initial, {}},
        {{QStringLiteral("--server"), QStringLiteral("https://first.example"), QStringLiteral("--server"),
          QStringLiteral("https://second.example")},
         QStringLiteral("https://first.example"), {}},
        {{QStringLiteral("--server=https://a.example")}, initial, {}},
        {{QStringLiteral("--server"), QStringLiteral("not a url"), QStringLiteral("--code"), QStringLiteral("x")},
         QStringLiteral("not a url"), QStringLiteral("x")},
    };
    screen.accessGranted = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        studio().setServer(initial);
        studio().setCode(QString());
        startWith(c.arguments);
        EXPECT_EQ(studio().server(), c.server);
        EXPECT_EQ(studio().code(), c.code);
    }
}

TEST_F(StudioStartup, LoadsTheCredentialOfTheCurrentServer)
{
    runTask(DeviceKeychain::save(credentials, identityFor(QStringLiteral("a")), QStringLiteral("https://a.example")));
    runTask(DeviceKeychain::save(credentials, identityFor(QStringLiteral("b")), QStringLiteral("https://b.example")));
    screen.accessGranted = false;
    startWith({QStringLiteral("--server"), QStringLiteral("https://b.example")});
    ASSERT_TRUE(studio().identity);
    EXPECT_EQ(studio().identity->deviceId, QStringLiteral("b"));
    EXPECT_TRUE(studio().paired());
    EXPECT_EQ(studio().status(), QStringLiteral("Computer paired. Select a source and approve a new recording."));

    // A store that cannot be read: not paired, and the store's text as status.
    credentials.failure = -2;
    startWith({QStringLiteral("--server"), QStringLiteral("https://a.example")});
    credentials.failure.reset();
    EXPECT_FALSE(studio().paired());
    EXPECT_FALSE(studio().identity);
    EXPECT_TRUE(studio().status().contains(QStringLiteral("keyring")));
}

TEST_F(StudioStartup, APairedComputerSharesByItselfWhenCaptureIsAllowed)
{
    pairByCode();
    runTask(studio().disconnect());
    service.clearRequests();
    startWith({});
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); })) << studio().status().toStdString();
    EXPECT_EQ(requestCount(QStringLiteral("device/resume")), 1);
    EXPECT_TRUE(events.sleepDelayed());
}

TEST_F(StudioStartup, PairRunReportsEachStep)
{
    const auto code = service.issuePairingCode();
    screen.accessGranted = false; // the run alone pairs
    studio().setSelection(QString());
    startWith({QStringLiteral("--code"), code.code, QStringLiteral("--pair")});
    ASSERT_TRUE(spinUntil([this] { return standardError.count('\n') == 3; }));
    const QList<QByteArray> lines = standardError.split('\n');
    EXPECT_EQ(lines.at(0), "kavo: screen recording false accessibility true control setting false");
    EXPECT_EQ(lines.at(1), "kavo: sources 1 selected set");
    EXPECT_EQ(lines.at(2), "kavo: connected true: Connected. Your agent can record Display 1 whenever it needs to.");
}

TEST_F(StudioStartup, PairRunWithoutSources)
{
    screen.content.displays.clear();
    studio().setSources({});
    studio().setSelection(QString());
    screen.accessGranted = false;
    startWith({QStringLiteral("--pair")});
    ASSERT_TRUE(spinUntil([this] { return standardError.count('\n') == 3; }));
    const QList<QByteArray> lines = standardError.split('\n');
    EXPECT_EQ(lines.at(1), "kavo: sources 0 selected none");
    EXPECT_EQ(lines.at(2), "kavo: connected false: " + studio().status().toUtf8());
}

TEST_F(StudioStartup, ActivationSharesOnlyWhenIdleAndAllowed)
{
    pairByCode();
    runTask(studio().disconnect());
    screen.accessGranted = false;
    startWith({});
    service.clearRequests();

    Q_EMIT events.applicationActivated(); // capture not allowed yet
    settle();
    EXPECT_EQ(clock.sleepers(), 0);
    EXPECT_FALSE(studio().busy());
    EXPECT_TRUE(service.requests(QStringLiteral("device/refresh")).isEmpty());

    screen.accessGranted = true;
    Q_EMIT events.applicationActivated();
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); }));
    service.clearRequests();
    Q_EMIT events.applicationActivated(); // connected: nothing
    settle();
    EXPECT_TRUE(service.requests(QStringLiteral("device/refresh")).isEmpty());
}

TEST_F(StudioStartup, ShowsTheBarOnlyWhenWanted)
{
    screen.accessGranted = false;
    studio().setShowHUD(false);
    bar->hide();
    FakeFloatingBar* made = bar;
    startWith({});
    settle();
    EXPECT_FALSE(made->isVisible());
}

} // namespace kavo::test
