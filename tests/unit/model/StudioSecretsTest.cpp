#include "ConnectionFixture.h"

namespace kavo::test {

using namespace std::chrono_literals;

class StudioSecrets : public ConnectionTest {
protected:
    void collect(const QString& deviceId)
    {
        const auto device = service.device(deviceId);
        ASSERT_TRUE(device);
        for (const QString& secret : {device->accessToken, device->refreshToken, device->connectionToken})
            if (!secret.isEmpty() && !secrets.contains(secret))
                secrets.append(secret);
    }
    QStringList secrets;
};

TEST_F(StudioSecrets, NoCodeOrTokenInAnyLogStandardErrorOrFailureReport)
{
    AllLogLines log;
    studio().setDiagnosticsOptIn(true);

    const auto code = pairByCode();
    secrets.append(code.code);
    collect(code.deviceId);

    // A refresh.
    sleeping();
    clock.advance(1h);
    ASSERT_TRUE(spinUntil([&] { return service.device(code.deviceId)->refreshCount == 1; }));
    ASSERT_TRUE(spinUntil([&] { return studio().token == service.device(code.deviceId)->accessToken; }));
    collect(code.deviceId);

    // A transient failure, a failed attempt (reported) and a reconnect.
    runTask(studio().disconnect(QStringLiteral("Kavo is unreachable for a moment. Reconnecting…")));
    service.script(QStringLiteral("device/resume"), refusal(503));
    studio().scheduleReconnect();
    sleeping();
    clock.advance(2s);
    ASSERT_TRUE(spinUntil([this] { return !service.failureReports().isEmpty(); }));
    collect(code.deviceId);
    sleeping();
    clock.advance(5s);
    ASSERT_TRUE(spinUntil([this] { return studio().connected(); })) << studio().status().toStdString();
    collect(code.deviceId);

    // And forgetting this computer.
    runTask(studio().forgetDevice());
    ASSERT_EQ(requestCount(QStringLiteral("device/revoke")), 1);

    ASSERT_GE(secrets.size(), 5);
    ASSERT_FALSE(log.lines.isEmpty());
    QStringList reports;
    for (const auto& report : service.failureReports())
        reports << report.deviceId << report.event << report.code << report.appVersion;
    EXPECT_TRUE(reports.contains(QStringLiteral("pair_failed")));
    const QString everything = log.lines.join(QLatin1Char('\n')) + QString::fromUtf8(standardError) + reports.join(QLatin1Char('\n'));
    for (const QString& secret : secrets)
        EXPECT_FALSE(everything.contains(secret)) << "a secret of " << secret.size() << " characters was written";
    EXPECT_TRUE(log.lines.join(QLatin1Char('\n')).contains(QStringLiteral("code=present")));
}

} // namespace kavo::test
