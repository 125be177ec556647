#include "ModelFixture.h"

#include "Kavo/platform/shared/KavoError.h"
#include "Kavo/platform/shared/KavoHTTPError.h"
#include "Kavo/model/DecodingError.h"
#include "Kavo/platform/task/CancelledError.h"
#include "Kavo/platform/StreamError.h"
#include "Kavo/platform/SystemError.h"
#include "Kavo/platform/TransportError.h"

#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace kavo::test {

using service::ServiceStandIn;

TEST(StudioErrorCode, Table)
{
    const struct {
        std::exception_ptr error;
        const char* code;
    } cases[] = {
        {std::make_exception_ptr(KavoHTTPError(401, QStringLiteral("device_credentials_expired"))), "device_credentials_expired"},
        {std::make_exception_ptr(KavoHTTPError(409, QStringLiteral("local_browser_disconnected"))), "local_browser_disconnected"},
        {std::make_exception_ptr(KavoHTTPError(502)), "http_502"},
        {std::make_exception_ptr(KavoHTTPError(0)), "http_0"},
        {std::make_exception_ptr(StreamError(StreamError::systemStoppedStream, QStringLiteral("stopped"))), "scstream_3821"},
        {std::make_exception_ptr(StreamError(StreamError::userStopped, QStringLiteral("stopped"))), "scstream_3817"},
        {std::make_exception_ptr(TransportError(TransportError::notConnectedToInternet, QStringLiteral("offline"))), "url_1009"},
        {std::make_exception_ptr(TransportError(TransportError::cancelled, QStringLiteral("cancelled"))), "url_999"},
        {std::make_exception_ptr(KavoError(QStringLiteral("Choose a window or display first."))), "app_rule"},
        {std::make_exception_ptr(SystemError(ENOSPC, QStringLiteral("/tmp/x"))), "other"},
        {std::make_exception_ptr(CancelledError()), "other"},
        {std::make_exception_ptr(DecodingError(QStringLiteral("bad"))), "other"},
        {std::make_exception_ptr(std::runtime_error("plain")), "other"},
        {std::make_exception_ptr(42), "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Studio::errorCode(c.error), QString::fromLatin1(c.code));
    }
}

class StudioDiagnostics : public ModelTest {
protected:
    void SetUp() override { ASSERT_TRUE(service.listen()); }

    // A connection as pairing leaves it: the origin and the access token held.
    void connect()
    {
        studio().endpoint = QUrl(service.origin());
        const auto code = service.issuePairingCode();
        const QJsonObject paired = runTask(studio().post(
            QStringLiteral("pair"),
            {{QStringLiteral("code"), code.code}, {QStringLiteral("persistent"), true}, {QStringLiteral("deviceName"), QStringLiteral("Mac")}}));
        studio().token = paired.value(QLatin1String("accessToken")).toString();
    }

    // The report's own task has ended once its reply is gone.
    static bool reportsDone() { return KavoNetwork::manager().findChildren<QNetworkReply*>().isEmpty(); }

    QJsonObject bundle() { return QJsonDocument::fromJson(studio().supportBundle().toUtf8()).object(); }

    ServiceStandIn service;
};

TEST_F(StudioDiagnostics, ReportsGoOutOnlyWithOptInAndAConnection)
{
    const auto failure = std::make_exception_ptr(KavoHTTPError(502));

    connect();
    studio().setDiagnosticsOptIn(false);
    studio().diagnose(QStringLiteral("pair_failed"), failure);
    EXPECT_EQ(studio().lastErrorCode, QStringLiteral("http_502")) << "remembered even without opt-in";
    EXPECT_EQ(bundle().value(QLatin1String("lastErrorCode")).toString(), QStringLiteral("http_502"));

    studio().setDiagnosticsOptIn(true);
    const std::optional<QString> token = studio().token;
    studio().token.reset();
    studio().diagnose(QStringLiteral("pair_failed"), failure);
    studio().token = token;
    studio().endpoint.reset();
    studio().diagnose(QStringLiteral("pair_failed"), failure);

    // The one report that may go: opted in, token and origin held at the call. The flow
    // then clears both at once, as a teardown does, before the report's task runs.
    studio().endpoint = QUrl(service.origin());
    studio().diagnose(QStringLiteral("command_failed"), std::make_exception_ptr(KavoError(QStringLiteral("no"))));
    studio().token.reset();
    studio().endpoint.reset();
    ASSERT_TRUE(spinUntil([&] { return !service.failureReports().isEmpty(); }));

    const auto sent = service.requests(QStringLiteral("diagnostics"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header("Authorization"), "Bearer " + token->toUtf8());
    const QJsonObject body = sent.first().json();
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("event"), QStringLiteral("command_failed")},
                                 {QStringLiteral("code"), QStringLiteral("app_rule")},
                                 {QStringLiteral("appVersion"), Studio::appVersion()}}));
    EXPECT_EQ(service.failureReports().first().deviceId, service.latestDeviceId());
    EXPECT_TRUE(spinUntil(&reportsDone));
}

TEST_F(StudioDiagnostics, AFailedReportIsDroppedQuietly)
{
    connect();
    studio().setDiagnosticsOptIn(true);
    service.script(QStringLiteral("diagnostics"), {.status = 500, .carryOut = false});
    studio().diagnose(QStringLiteral("capture_failed"),
                      std::make_exception_ptr(StreamError(StreamError::noCaptureSource, QStringLiteral("gone"))));
    ASSERT_TRUE(spinUntil([&] { return service.requests(QStringLiteral("diagnostics")).size() == 1
                                       && service.requests(QStringLiteral("diagnostics")).first().status == 500; }));
    EXPECT_TRUE(spinUntil(&reportsDone));
    EXPECT_EQ(studio().lastErrorCode, QStringLiteral("scstream_3815"));
    EXPECT_EQ(studio().status(), Studio::initialStatus);
}

TEST_F(StudioDiagnostics, TheSupportBundlesKeysAndValues)
{
    QList<LocalCapture> library;
    const QDateTime newest(QDate(2026, 3, 1), QTime(9, 30, 0, 250), Qt::UTC);
    for (int i = 0; i < 25; ++i) {
        LocalCapture capture;
        capture.id = QUuid::createUuid();
        capture.createdAt = newest.addSecs(-60 * i);
        capture.stage = i == 0 ? LocalCapture::Stage::saved : LocalCapture::Stage::uploaded;
        capture.durationMs = i == 0 ? std::nullopt : std::optional<qint64>(1000 + i);
        capture.width = 1280;
        capture.height = 720;
        if (i % 2)
            capture.serverOrigin = QStringLiteral("https://kavo.example");
        library.append(capture);
    }
    studio().setRecent(library);
    studio().identity = DeviceIdentity{QStringLiteral("0123456789abcdef"), QStringLiteral("secret-access"), 1, QStringLiteral("secret-refresh"), 2};
    studio().token = QStringLiteral("secret-access");
    studio().setCode(QStringLiteral("123-456"));
    studio().setServer(QStringLiteral("https://Service.Test:8443/"));
    studio().setPaired(true);
    clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(10, 0, 0, 999), Qt::UTC));

    const QString text = studio().supportBundle();
    for (const char* secret : {"secret-access", "secret-refresh", "123-456", "0123456789abcdef"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    EXPECT_EQ(object.keys(), (QStringList{"appVersion", "captures", "connected", "deviceIdPrefix", "generatedAt",
                                          "lastErrorCode", "linux", "paired", "recording", "server"}));
    // Sorted in the text itself, and pretty-printed.
    qsizetype last = -1;
    for (const QString& key : object.keys()) {
        const qsizetype at = text.indexOf(QLatin1Char('"') + key + QLatin1Char('"'));
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    EXPECT_TRUE(text.contains(QLatin1Char('\n')));
    EXPECT_EQ(object.value(QLatin1String("appVersion")).toString(), Studio::appVersion());
    EXPECT_EQ(object.value(QLatin1String("deviceIdPrefix")).toString(), QStringLiteral("01234567"));
    EXPECT_EQ(object.value(QLatin1String("generatedAt")).toString(), QStringLiteral("2026-03-02T10:00:00Z"));
    EXPECT_EQ(object.value(QLatin1String("lastErrorCode")).toString(), QStringLiteral("none"));
    EXPECT_FALSE(object.value(QLatin1String("linux")).toString().isEmpty());
    EXPECT_EQ(object.value(QLatin1String("paired")), QJsonValue(true));
    EXPECT_EQ(object.value(QLatin1String("connected")), QJsonValue(false));
    EXPECT_EQ(object.value(QLatin1String("recording")), QJsonValue(false));
    EXPECT_EQ(object.value(QLatin1String("server")).toString(), QStringLiteral("service.test"));

    const QJsonArray captures = object.value(QLatin1String("captures")).toArray();
    ASSERT_EQ(captures.size(), 20);
    const QJsonObject first = captures.first().toObject();
    EXPECT_EQ(first.keys(), (QStringList{"bound", "createdAt", "durationMs", "height", "id", "stage", "width"}));
    EXPECT_EQ(first.value(QLatin1String("id")).toString(), LocalCapture::lowerText(library.first().id));
    EXPECT_EQ(first.value(QLatin1String("createdAt")).toString(), QStringLiteral("2026-03-01T09:30:00Z"));
    EXPECT_EQ(first.value(QLatin1String("durationMs")), QJsonValue(0));
    EXPECT_EQ(first.value(QLatin1String("stage")).toString(), QStringLiteral("saved"));
    EXPECT_EQ(first.value(QLatin1String("bound")), QJsonValue(false));
    EXPECT_EQ(first.value(QLatin1String("width")), QJsonValue(1280));
    EXPECT_EQ(captures.at(1).toObject().value(QLatin1String("bound")), QJsonValue(true));
    EXPECT_EQ(captures.at(1).toObject().value(QLatin1String("durationMs")), QJsonValue(1001));
    EXPECT_EQ(captures.last().toObject().value(QLatin1String("id")).toString(), LocalCapture::lowerText(library.at(19).id));
}

TEST_F(StudioDiagnostics, WithoutACredentialOrAValidServer)
{
    const struct {
        const char* server;
        const char* shown;
    } cases[] = {{"not a url", "invalid"}, {"", "invalid"}, {"https:", "invalid"}, {"http://localhost:4317", "localhost"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        studio().setServer(QString::fromLatin1(c.server));
        EXPECT_EQ(bundle().value(QLatin1String("server")).toString(), QString::fromLatin1(c.shown));
    }
    EXPECT_EQ(bundle().value(QLatin1String("deviceIdPrefix")).toString(), QString());
    EXPECT_TRUE(bundle().value(QLatin1String("captures")).toArray().isEmpty());
    studio().identity = DeviceIdentity{QStringLiteral("short"), {}, 0, {}, 0};
    EXPECT_EQ(bundle().value(QLatin1String("deviceIdPrefix")).toString(), QStringLiteral("short"));
}

TEST_F(StudioDiagnostics, CopyingPutsTheBundleOnTheClipboard)
{
    studio().copySupportBundle();
    EXPECT_EQ(studio().status(),
              QStringLiteral("Support bundle copied. It contains versions, capture IDs, stages and timings only."));
    const QJsonObject copied = QJsonDocument::fromJson(QGuiApplication::clipboard()->text().toUtf8()).object();
    EXPECT_EQ(copied.value(QLatin1String("appVersion")).toString(), Studio::appVersion());
}

} // namespace kavo::test
