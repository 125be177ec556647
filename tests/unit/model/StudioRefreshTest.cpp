#include "ConnectionFixture.h"

#include "Kavo/capture/KavoHTTPError.h"
#include "Kavo/model/UpdatePolicy.h"
#include "Kavo/platform/UserDefaults.h"

#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace kavo::test {

using namespace std::chrono_literals;
using service::ScriptedAnswer;

class StudioRefresh : public ConnectionTest {};

TEST(StudioRefreshDelay, ComesTwoMinutesEarlyWithinFiveSecondsAndADay)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double nowMs = double(now.toMSecsSinceEpoch());
    struct Case {
        const char* name;
        double expiresAtMs;
        std::chrono::milliseconds delay;
    };
    const Case cases[] = {
        {"expired an hour ago", nowMs - 3'600'000, 5s},
        {"within two minutes", nowMs + 60'000, 5s},
        {"in ten minutes", nowMs + 600'000, 480s},
        {"in a year", nowMs + 365.0 * 86'400'000, 24h},
        {"not a number", std::nan(""), 24h},
        {"infinite", std::numeric_limits<double>::infinity(), 24h},
        {"beyond any date", 1e300, 24h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Studio::refreshDelay(c.expiresAtMs, now), c.delay);
    }
}

TEST_F(StudioRefresh, RefreshesBeforeExpiryAndSchedulesTheNext)
{
    const auto code = pairByCode();
    const QString firstRefresh = service.device(code.deviceId)->refreshToken;
    sleeping();
    clock.advance(3'470s);
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
    clock.advance(20s);
    ASSERT_TRUE(spinUntil([this] { return requestCount(QStringLiteral("device/refresh")) == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(service.requests(QStringLiteral("device/refresh")).first().body).object(),
              (QJsonObject{{QStringLiteral("refreshToken"), firstRefresh}}));
    ASSERT_TRUE(spinUntil([&] { return studio().identity->refreshToken == service.device(code.deviceId)->refreshToken; }));
    EXPECT_EQ(*studio().token, service.device(code.deviceId)->accessToken);
    EXPECT_EQ(stored(service.origin())->refreshToken, service.device(code.deviceId)->refreshToken);
    sleeping();
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioRefresh, AnotherFailureIsRetriedAfterFiveSeconds)
{
    pairByCode();
    service.script(QStringLiteral("device/refresh"), refusal(500));
    sleeping();
    clock.advance(1h);
    ASSERT_TRUE(spinUntil([this] { return requestCount(QStringLiteral("device/refresh")) == 1; }));
    sleeping();
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([this] { return requestCount(QStringLiteral("device/refresh")) == 2; }));
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioRefresh, AnAnswerThatIsNoIdentityChangesNothing)
{
    pairByCode();
    const DeviceIdentity before = *studio().identity;
    ScriptedAnswer partial;
    partial.status = 200;
    partial.body = R"({"deviceId":"d","accessToken":"a","accessExpiresAt":1,"refreshToken":"r"})";
    partial.carryOut = false;
    service.script(QStringLiteral("device/refresh"), partial);
    sleeping();
    clock.advance(1h);
    ASSERT_TRUE(spinUntil([this] { return requestCount(QStringLiteral("device/refresh")) == 1; }));
    sleeping(); // retried later
    EXPECT_EQ(*studio().identity, before);
    EXPECT_EQ(*stored(service.origin()), before);
    EXPECT_EQ(*studio().token, before.accessToken);
    EXPECT_TRUE(studio().connected());
}

TEST_F(StudioRefresh, RefusedWith401EndsTheConnection)
{
    pairByCode();
    service.script(QStringLiteral("device/refresh"), refusal(401, QStringLiteral("device_credentials_expired")));
    sleeping();
    clock.advance(1h);
    ASSERT_TRUE(spinUntil([this] { return !studio().connected() && !studio().disconnecting; }));
    EXPECT_EQ(studio().status(), describe(KavoHTTPError(401, QStringLiteral("device_credentials_expired"))));
    EXPECT_TRUE(standardError.startsWith("kavo: disconnected: "));
    EXPECT_FALSE(studio().reconnectTask);
}

TEST_F(StudioRefresh, AfterStopSharingAWakingRefreshSendsNothing)
{
    pairByCode();
    sleeping();
    runTask(studio().disconnect());
    clock.advance(2h);
    EXPECT_TRUE(spinUntil([this] { return studio().refreshTask.isFinished(); }));
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
}

TEST_F(StudioRefresh, ReconnectBacksOffThenResumes)
{
    pairByCode();
    runTask(studio().disconnect(QStringLiteral("Kavo is unreachable for a moment. Reconnecting…")));
    service.script(QStringLiteral("device/refresh"), refusal(503, {}, 0));
    studio().scheduleReconnect();

    const std::chrono::seconds waits[] = {2s, 5s, 10s, 20s, 30s, 60s, 60s, 60s};
    int attempts = 0;
    for (const auto wait : waits) {
        SCOPED_TRACE(wait.count());
        sleeping();
        clock.advance(wait - 1s);
        EXPECT_EQ(clock.sleepers(), 1); // not yet
        EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), attempts);
        clock.advance(1s);
        ++attempts;
        ASSERT_TRUE(spinUntil([&] { return requestCount(QStringLiteral("device/refresh")) == attempts; }));
        ASSERT_TRUE(spinUntil([this] { return !studio().busy(); }));
        EXPECT_FALSE(studio().connected());
    }
    service.clearScripts();
    sleeping();
    clock.advance(60s);
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); })) << studio().status().toStdString();
    EXPECT_TRUE(spinUntil([this] { return studio().reconnectTask.isFinished(); }));
}

TEST_F(StudioRefresh, StopSharingEndsTheBackOff)
{
    pairByCode();
    runTask(studio().disconnect());
    studio().scheduleReconnect();
    sleeping();
    runTask(studio().disconnect());
    EXPECT_TRUE(spinUntil([this] { return studio().reconnectTask.isFinished(); }));
    clock.advance(5s);
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
}

TEST_F(StudioRefresh, ForgetRevokesAndRemovesTheCredential)
{
    const auto code = pairByCode();
    runTask(studio().forgetDevice());
    ASSERT_EQ(requestCount(QStringLiteral("device/revoke")), 1);
    EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 0);
    EXPECT_TRUE(service.device(code.deviceId)->revoked);
    EXPECT_FALSE(stored(service.origin()));
    EXPECT_FALSE(studio().paired());
    EXPECT_FALSE(studio().token);
    EXPECT_FALSE(studio().busy());
    EXPECT_EQ(studio().status(), QStringLiteral("Computer disconnected. Ask your agent for a new pairing code."));

    // Nothing saved: no request at all.
    service.clearRequests();
    runTask(studio().forgetDevice());
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(studio().status(), QStringLiteral("Computer disconnected. Ask your agent for a new pairing code."));
}

TEST_F(StudioRefresh, ForgetWithAnExpiredCredentialRefreshesFirst)
{
    struct Case {
        const char* name;
        bool refreshRefused;
        int revokes;
        QString status;
    };
    const Case cases[] = {
        {"refresh works", false, 1, QStringLiteral("Computer disconnected. Ask your agent for a new pairing code.")},
        {"refresh refused", true, 0,
         QStringLiteral("Credential removed from this computer. Remote revocation failed; ask your agent to use "
                        "desktop_device_disconnect.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        clock.setNow(QDateTime::currentDateTimeUtc());
        const auto code = pairByCode();
        runTask(studio().disconnect());
        clock.setNow(QDateTime::currentDateTimeUtc().addSecs(7'200));
        if (c.refreshRefused)
            service.script(QStringLiteral("device/refresh"), refusal(401, QStringLiteral("device_credentials_invalid")));
        runTask(studio().forgetDevice());
        EXPECT_EQ(requestCount(QStringLiteral("device/refresh")), 1);
        EXPECT_EQ(requestCount(QStringLiteral("device/revoke")), c.revokes);
        if (c.revokes) {
            EXPECT_EQ(service.requests(QStringLiteral("device/revoke")).first().header("Authorization"),
                      "Bearer " + service.device(code.deviceId)->accessToken.toUtf8());
        }
        EXPECT_FALSE(stored(service.origin()));
        EXPECT_EQ(studio().status(), c.status);
    }
}

TEST_F(StudioRefresh, ForgetKeepsTheIdentityWhenTheStoreFails)
{
    pairByCode();
    credentials.failure = -1;
    runTask(studio().forgetDevice());
    EXPECT_TRUE(studio().paired());
    EXPECT_TRUE(studio().identity);
    EXPECT_FALSE(studio().token);
    EXPECT_NE(studio().status(), QStringLiteral("Computer disconnected. Ask your agent for a new pairing code."));
    credentials.failure.reset();
}

class StudioUpdateCheck : public ConnectionTest {
protected:
    int checks() const { return requestCount(QStringLiteral("/downloads/mac.json")); }
};

TEST_F(StudioUpdateCheck, AtMostOnceADayUnlessAskedAndNeverWhileRecording)
{
    service.setVersions(QStringLiteral("9.0.0"), QStringLiteral("8.0.0"));
    studio().endpoint = QUrl(service.origin());
    runTask(studio().checkForUpdate(false));
    EXPECT_EQ(checks(), 1);
    ASSERT_EQ(requestCount(QStringLiteral("version")), 1);
    EXPECT_FALSE(service.requests(QStringLiteral("version")).first().hasHeader("Authorization"));
    EXPECT_EQ(studio().update(), UpdatePolicy::decision(Studio::appVersion(), QStringLiteral("9.0.0"),
                                                        QStringLiteral("8.0.0"), false));
    EXPECT_EQ(UserDefaults::dateValue(*UserDefaults::store(), QStringLiteral("lastUpdateCheck")), clock.now());

    runTask(studio().checkForUpdate(false));
    EXPECT_EQ(checks(), 1);
    runTask(studio().checkForUpdate(true));
    EXPECT_EQ(checks(), 2);
    clock.advance(std::chrono::seconds(UpdatePolicy::checkInterval));
    runTask(studio().checkForUpdate(false));
    EXPECT_EQ(checks(), 3);

    studio().setRecording(true);
    clock.advance(std::chrono::seconds(UpdatePolicy::checkInterval));
    const UpdateDecision before = studio().update();
    runTask(studio().checkForUpdate(true));
    runTask(studio().checkForUpdate(false));
    EXPECT_EQ(checks(), 3);
    EXPECT_EQ(studio().update(), before);
    studio().setRecording(false);
}

TEST_F(StudioUpdateCheck, BothRequestsFailingLeavesNoDecision)
{
    studio().setUpdate(UpdateDecision::required(QStringLiteral("9.0.0")));
    service.script(QStringLiteral("/downloads/mac.json"), refusal(500));
    runTask(studio().checkForUpdate(true));
    EXPECT_EQ(requestCount(QStringLiteral("version")), 0); // no endpoint yet
    EXPECT_EQ(studio().update(), UpdateDecision{});
}

TEST_F(StudioUpdateCheck, ARefusedVersionAnswerStillCounts)
{
    service.setVersions(QStringLiteral("9.0.0"), QStringLiteral("8.0.0"));
    service.script(QStringLiteral("/downloads/mac.json"), refusal(404));
    ScriptedAnswer refused;
    refused.status = 503;
    refused.body = R"({"minimumAppVersion":"8.0.0","latestAppVersion":"9.0.0"})";
    service.script(QStringLiteral("version"), refused);
    studio().endpoint = QUrl(service.origin());
    runTask(studio().checkForUpdate(true));
    EXPECT_EQ(studio().update(), UpdatePolicy::decision(Studio::appVersion(), QStringLiteral("9.0.0"),
                                                        QStringLiteral("8.0.0"), false));
}

} // namespace kavo::test
