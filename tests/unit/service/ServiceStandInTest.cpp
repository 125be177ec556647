#include "RawServiceClient.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

// Readable failures; internal linkage, so no other test file's printers are touched.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
static void PrintTo(const QJsonValue& value, std::ostream* out)
{
    *out << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}
static void PrintTo(const QJsonObject& object, std::ostream* out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

namespace kavo::service::test {

using kavo::test::runTask;

namespace {
// A stand-in with a client that has paired (and, with `ready`, announced itself).
class StandIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.listen()); }

    struct Pairing {
        QString deviceId;
        QString connectionToken;
        QString accessToken;
        QString refreshToken;
        qint64 accessExpiresAt = 0;
    };

    Pairing pair(bool ready = true)
    {
        const PairingCode code = service.issuePairingCode();
        const RawAnswer answer = client.post(QStringLiteral("pair"), {{QStringLiteral("code"), QStringLiteral("  ") + code.code + QStringLiteral("\n")},
                                                                      {QStringLiteral("persistent"), true},
                                                                      {QStringLiteral("deviceName"), QStringLiteral("Mac")}});
        EXPECT_EQ(answer.status, 400) << "the code is sent trimmed; an untrimmed one is no code";
        const QJsonObject reply = client.post(QStringLiteral("pair"), {{QStringLiteral("code"), code.code},
                                                                       {QStringLiteral("persistent"), true},
                                                                       {QStringLiteral("deviceName"), QStringLiteral("Mac")}})
                                      .json();
        Pairing pairing{reply.value(QStringLiteral("deviceId")).toString(), reply.value(QStringLiteral("token")).toString(),
                        reply.value(QStringLiteral("accessToken")).toString(),
                        reply.value(QStringLiteral("refreshToken")).toString(),
                        reply.value(QStringLiteral("accessExpiresAt")).toInteger()};
        EXPECT_EQ(pairing.deviceId, code.deviceId);
        if (ready) {
            EXPECT_EQ(client.post(QStringLiteral("ready"), {{QStringLiteral("captureConsent"), true}, {QStringLiteral("control"), true}},
                                  pairing.accessToken)
                          .status,
                      200);
        }
        return pairing;
    }

    ServiceStandIn service;
    RawServiceClient client{service};
};

QJsonObject emptyMeta()
{
    return {{QStringLiteral("captureViewport"), QJsonObject{{QStringLiteral("width"), 1280}, {QStringLiteral("height"), 720}}},
            {QStringLiteral("recordingMode"), QStringLiteral("screencast")},
            {QStringLiteral("recordingElapsedMs"), 0},
            {QStringLiteral("pointerTelemetry"), QJsonArray()},
            {QStringLiteral("pointerTrail"), QJsonArray()},
            {QStringLiteral("semanticTimeline"), QJsonArray()},
            {QStringLiteral("identitySightings"), QJsonArray()}};
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonObject uploadBegin(const QByteArray& file)
{
    return {{QStringLiteral("bytes"), double(file.size())},
            {QStringLiteral("sha256"), sha256(file)},
            {QStringLiteral("media"), QJsonObject{{QStringLiteral("width"), 1280},
                                                  {QStringLiteral("height"), 720},
                                                  {QStringLiteral("durationMs"), 2000}}}};
}
} // namespace

TEST_F(StandIn, PairingPollCommandAndResultRoundTrip)
{
    const PairingCode code = service.issuePairingCode();
    const QUrlQuery link(QUrl(code.setupLink).query());
    EXPECT_TRUE(code.setupLink.startsWith(QStringLiteral("kavo-mac://pair?")));
    EXPECT_EQ(link.queryItemValue(QStringLiteral("server"), QUrl::FullyDecoded), service.origin());
    EXPECT_EQ(link.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), code.code);

    const QJsonObject paired = client.post(QStringLiteral("pair"), {{QStringLiteral("code"), code.code},
                                                                    {QStringLiteral("persistent"), true},
                                                                    {QStringLiteral("deviceName"), QStringLiteral("Mac")}})
                                   .json();
    EXPECT_EQ(paired.value(QStringLiteral("mode")).toString(), QStringLiteral("desktop"));
    for (const char* key : {"token", "deviceId", "accessToken", "refreshToken"})
        EXPECT_FALSE(paired.value(QLatin1String(key)).toString().isEmpty()) << key;
    EXPECT_GT(paired.value(QStringLiteral("accessExpiresAt")).toDouble(), double(QDateTime::currentMSecsSinceEpoch()));
    EXPECT_TRUE(paired.value(QStringLiteral("refreshExpiresAt")).isDouble());
    const QString token = paired.value(QStringLiteral("accessToken")).toString();
    EXPECT_EQ(client.post(QStringLiteral("pair"), {{QStringLiteral("code"), code.code},
                                                   {QStringLiteral("persistent"), true},
                                                   {QStringLiteral("deviceName"), QStringLiteral("Mac")}})
                  .code(),
              QStringLiteral("pairing_code_invalid"))
        << "a code pairs once";

    EXPECT_EQ(client.post(QStringLiteral("device/resume"), {}, token).status, 200);
    EXPECT_EQ(client.post(QStringLiteral("ready"), {{QStringLiteral("captureConsent"), true}, {QStringLiteral("control"), false}}, token)
                  .status,
              200);
    EXPECT_TRUE(service.device(code.deviceId)->ready);
    EXPECT_FALSE(service.device(code.deviceId)->control);

    // The poll is held until the command is queued.
    RawServiceClient::Options options;
    options.token = token;
    auto pending = client.sendAsync("POST", QStringLiteral("/local-browser/poll"), "{}", options);
    runTask(service.awaitRequest(QStringLiteral("poll")));
    EXPECT_EQ(service.heldPolls(), 1);
    // Failure reports, refreshes and the version check pass a held poll.
    EXPECT_EQ(client.post(QStringLiteral("diagnostics"), {{QStringLiteral("event"), QStringLiteral("command_failed")},
                                                          {QStringLiteral("code"), QStringLiteral("other")},
                                                          {QStringLiteral("appVersion"), QStringLiteral("dev")}},
                          token)
                  .status,
              200);
    EXPECT_EQ(client.get(QStringLiteral("/local-browser/version")).status, 200);
    EXPECT_EQ(service.heldPolls(), 1);
    const QString id = service.enqueue(QStringLiteral("selectSource"),
                                       QJsonArray{QJsonObject{{QStringLiteral("sourceId"), QStringLiteral("window-7")}}});
    const RawAnswer polled = runTask(std::move(pending));
    const QJsonObject command = polled.json().value(QStringLiteral("command")).toObject();
    EXPECT_EQ(command.value(QStringLiteral("id")).toString(), id);
    EXPECT_EQ(command.value(QStringLiteral("method")).toString(), QStringLiteral("selectSource"));
    EXPECT_EQ(command.value(QStringLiteral("args")).toArray().at(0).toObject().value(QStringLiteral("sourceId")).toString(),
              QStringLiteral("window-7"));

    const QJsonObject value{{QStringLiteral("selected"), QStringLiteral("window-7")},
                            {QStringLiteral("title"), QStringLiteral("Notes")},
                            {QStringLiteral("width"), 800},
                            {QStringLiteral("height"), 600}};
    auto awaited = service.awaitReply(id);
    const RawAnswer replied =
        client.post(QStringLiteral("result/") + id, {{QStringLiteral("value"), value}, {QStringLiteral("meta"), emptyMeta()}}, token);
    EXPECT_EQ(replied.status, 200);
    EXPECT_TRUE(replied.isJson());
    const CommandReply reply = runTask(std::move(awaited));
    EXPECT_FALSE(reply.isError());
    EXPECT_EQ(reply.value().toObject(), value);
    EXPECT_EQ(reply.meta().value(QStringLiteral("recordingMode")).toString(), QStringLiteral("screencast"));

    // A success then an error for the same command are both kept.
    EXPECT_EQ(client.post(QStringLiteral("result/") + id, {{QStringLiteral("error"), QStringLiteral("local_browser_action_failed")}}, token)
                  .status,
              200);
    ASSERT_EQ(service.replies(id).size(), 2);
    EXPECT_EQ(service.replies(id).at(1).error(), QStringLiteral("local_browser_action_failed"));

    // An upper-case id is answered at its own path, exactly.
    const QString upper = service.enqueue(QStringLiteral("markDemoMoment"), {}, {}, QStringLiteral("0A1B2C3D-0000-4000-8000-00000000ABCD"));
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, token).json().value(QStringLiteral("command")).toObject().value(QStringLiteral("id")),
              upper);
    EXPECT_EQ(client.post(QStringLiteral("result/") + upper.toLower(), {{QStringLiteral("value"), QJsonValue()}, {QStringLiteral("meta"), emptyMeta()}}, token)
                  .code(),
              QStringLiteral("command_unknown"));
    EXPECT_EQ(client.post(QStringLiteral("result/") + upper, {{QStringLiteral("value"), QJsonValue()}, {QStringLiteral("meta"), emptyMeta()}}, token)
                  .status,
              200);

    // A poll with nothing queued ends with {} when the hold is over; disconnect lets a held
    // poll go at once and stops further polls.
    service.setPollHold(std::chrono::milliseconds(50));
    const RawAnswer idle = client.post(QStringLiteral("poll"), {}, token);
    EXPECT_EQ(idle.status, 200);
    EXPECT_EQ(idle.json(), QJsonObject());
    service.setPollHold(std::chrono::seconds(29));
    auto held = client.sendAsync("POST", QStringLiteral("/local-browser/poll"), "{}", options);
    runTask(service.awaitRequest(QStringLiteral("poll"), 4));
    EXPECT_EQ(client.post(QStringLiteral("disconnect"), {}, paired.value(QStringLiteral("token")).toString()).status, 200);
    EXPECT_EQ(runTask(std::move(held)).json(), QJsonObject());
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, token).code(), QStringLiteral("local_browser_disconnected"));

    // The log keeps what the client sent, headers in order.
    const LoggedRequest firstPoll = service.requests(QStringLiteral("poll")).first();
    EXPECT_EQ(firstPoll.method, "POST");
    EXPECT_EQ(firstPoll.path, QStringLiteral("/local-browser/poll"));
    EXPECT_EQ(firstPoll.header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(firstPoll.body, "{}");
    EXPECT_EQ(firstPoll.status, 200);
}

TEST_F(StandIn, CommandsQueueInOrderAndRawCommandsPassUnchanged)
{
    const Pairing pairing = pair();
    const QString first = service.enqueue(QStringLiteral("listSources"));
    service.enqueueRaw(QStringLiteral("stop"));
    service.enqueueRaw(QJsonObject());
    const QString last = service.enqueue(QStringLiteral("dispose"));
    const QJsonValue expected[] = {QJsonValue(first), QJsonValue(QStringLiteral("stop")), QJsonValue(QJsonObject()), QJsonValue(last)};
    for (const QJsonValue& value : expected) {
        const QJsonValue command = client.post(QStringLiteral("poll"), {}, pairing.accessToken).json().value(QStringLiteral("command"));
        EXPECT_EQ(command.isObject() && command.toObject().contains(QStringLiteral("id")) ? command.toObject().value(QStringLiteral("id")) : command,
                  value);
    }
    EXPECT_TRUE(service.device(pairing.deviceId)->queue.isEmpty());
}

TEST_F(StandIn, ACommandIsNotLostToAClientThatGaveUp)
{
    const Pairing pairing = pair();
    RawServiceClient::Options options;
    options.token = pairing.accessToken;
    options.timeoutMs = 200; // the client gives up long before the hold ends
    service.setPollHold(std::chrono::seconds(29));
    const RawAnswer abandoned = client.send("POST", QStringLiteral("/local-browser/poll"), "{}", options);
    EXPECT_EQ(abandoned.status, 0);
    ASSERT_TRUE(kavo::test::spinUntil([&] { return service.heldPolls() == 0; }));
    const QString id = service.enqueue(QStringLiteral("listSources"));
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, pairing.accessToken).json().value(QStringLiteral("command")).toObject().value(QStringLiteral("id")).toString(),
              id);
}

TEST_F(StandIn, CredentialsRefreshRotateAndExpire)
{
    const Pairing pairing = pair();
    // The refresh authenticates by the body alone: no bearer, or an expired one, is fine.
    service.expireCredentials(pairing.deviceId);
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, pairing.accessToken).code(), QStringLiteral("device_credentials_expired"));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    service.setCredentialLifetimes(std::chrono::minutes(5), std::chrono::hours(1));
    const RawAnswer refreshed =
        client.post(QStringLiteral("device/refresh"), {{QStringLiteral("refreshToken"), pairing.refreshToken}}, pairing.accessToken);
    ASSERT_EQ(refreshed.status, 200);
    const QJsonObject identity = refreshed.json();
    EXPECT_EQ(identity.size(), 5);
    EXPECT_EQ(identity.value(QStringLiteral("deviceId")).toString(), pairing.deviceId);
    const QString access = identity.value(QStringLiteral("accessToken")).toString();
    const QString refresh = identity.value(QStringLiteral("refreshToken")).toString();
    EXPECT_NE(access, pairing.accessToken);
    EXPECT_NE(refresh, pairing.refreshToken);
    const qint64 expiresAt = identity.value(QStringLiteral("accessExpiresAt")).toInteger();
    EXPECT_GE(expiresAt, before + 300'000);
    EXPECT_LE(expiresAt, QDateTime::currentMSecsSinceEpoch() + 300'000);

    service.setPollHold(std::chrono::milliseconds(1));
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, access).status, 200);
    EXPECT_EQ(client.post(QStringLiteral("device/refresh"), {{QStringLiteral("refreshToken"), pairing.refreshToken}}).code(),
              QStringLiteral("device_credentials_invalid"))
        << "a refresh token works once";

    // The previous access token stays good until its own expiry: a request built just
    // before a refresh still goes through.
    const RawAnswer second = client.post(QStringLiteral("device/refresh"), {{QStringLiteral("refreshToken"), refresh}});
    ASSERT_EQ(second.status, 200);
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, access).status, 200);
    EXPECT_EQ(service.device(pairing.deviceId)->refreshCount, 2);

    // Issued already expired.
    service.setCredentialLifetimes(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    const QJsonObject expired =
        client.post(QStringLiteral("device/refresh"), {{QStringLiteral("refreshToken"), second.json().value(QStringLiteral("refreshToken")).toString()}})
            .json();
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, expired.value(QStringLiteral("accessToken")).toString()).code(),
              QStringLiteral("device_credentials_expired"));
    const RawAnswer late = client.post(QStringLiteral("device/refresh"), {{QStringLiteral("refreshToken"), expired.value(QStringLiteral("refreshToken")).toString()}});
    EXPECT_EQ(late.status, 401);
    EXPECT_EQ(late.code(), QStringLiteral("device_credentials_expired"));
}

TEST_F(StandIn, RevokedDeviceIsRefusedEverywhere)
{
    const Pairing pairing = pair();
    EXPECT_EQ(client.post(QStringLiteral("device/revoke"), {}, pairing.accessToken).status, 200);
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, pairing.accessToken).code(), QStringLiteral("device_credentials_invalid"));
    EXPECT_EQ(client.post(QStringLiteral("device/refresh"), {{QStringLiteral("refreshToken"), pairing.refreshToken}}).status, 401);
    EXPECT_TRUE(service.device(pairing.deviceId)->revoked);
}

TEST_F(StandIn, UploadResumesAfterADroppedChunk)
{
    const Pairing pairing = pair(false);
    // A dropped chunk either never reached the service or reached it and lost its reply;
    // the next begin tells the client where to go on in both cases.
    struct Case {
        const char* what;
        bool carriedOut;
    };
    for (const Case& c : {Case{"request lost", false}, Case{"reply lost", true}}) {
        SCOPED_TRACE(c.what);
        const QString captureId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        QByteArray file(10'000, Qt::Uninitialized);
        for (qsizetype i = 0; i < file.size(); ++i)
            file[i] = char(i * 7 % 251);
        const QString prefix = QStringLiteral("desktop-upload/%1/").arg(captureId);
        EXPECT_EQ(client.post(prefix + QStringLiteral("begin"), uploadBegin(file), pairing.accessToken).json().value(QStringLiteral("received")),
                  QJsonValue(0));
        EXPECT_EQ(client.chunk(captureId, file.left(4000), 0, pairing.accessToken).json().value(QStringLiteral("received")), QJsonValue(4000));

        ScriptedAnswer drop;
        drop.dropConnection = true;
        drop.carryOut = c.carriedOut;
        service.script(prefix + QStringLiteral("chunk"), drop);
        EXPECT_EQ(client.chunk(captureId, file.mid(4000, 4000), 4000, pairing.accessToken).status, 0);
        EXPECT_EQ(service.requests(prefix + QStringLiteral("chunk")).size(), 2) << "sent once";

        const qint64 resumeAt =
            client.post(prefix + QStringLiteral("begin"), uploadBegin(file), pairing.accessToken).json().value(QStringLiteral("received")).toInteger();
        EXPECT_EQ(resumeAt, c.carriedOut ? 8000 : 4000);
        // The client may also send the chunk again without a new begin: harmless.
        EXPECT_EQ(client.chunk(captureId, file.mid(4000, 4000), 4000, pairing.accessToken).json().value(QStringLiteral("received")).toInteger(),
                  8000);
        EXPECT_EQ(client.chunk(captureId, file.mid(8000), 8000, pairing.accessToken).json().value(QStringLiteral("received")).toInteger(),
                  10'000);
        EXPECT_EQ(client.post(prefix + QStringLiteral("publish"), {}, pairing.accessToken).code(), QStringLiteral("upload_incomplete"));
        EXPECT_EQ(client.post(prefix + QStringLiteral("complete"), {}, pairing.accessToken).status, 200);
        EXPECT_EQ(client.post(prefix + QStringLiteral("complete"), {}, pairing.accessToken).status, 200) << "a second complete is harmless";
        EXPECT_EQ(client.post(prefix + QStringLiteral("publish"), {}, pairing.accessToken).status, 200);
        EXPECT_EQ(service.uploadedFile(captureId), file);
        EXPECT_TRUE(service.upload(captureId)->published);
    }
}

TEST_F(StandIn, UploadChecksOffsetsBytesAndDigest)
{
    const Pairing pairing = pair(false);
    const QString captureId = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f");
    const QString prefix = QStringLiteral("desktop-upload/%1/").arg(captureId);
    const QByteArray file(5000, 'k');
    ASSERT_EQ(client.post(prefix + QStringLiteral("begin"), uploadBegin(file), pairing.accessToken).status, 200);
    ASSERT_EQ(client.chunk(captureId, file.left(3000), 0, pairing.accessToken).status, 200);
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 offset;
        int status;
        QString code;
    };
    const Case cases[] = {
        {"ahead of the received bytes", file.left(100), 3100, 409, QStringLiteral("offset_mismatch")},
        {"repeated with other bytes", QByteArray(3000, 'x'), 0, 409, QStringLiteral("chunk_mismatch")},
        {"past the announced size", QByteArray(2001, 'k'), 3000, 400, QStringLiteral("chunk_beyond_end")},
        {"empty", QByteArray(), 3000, 413, QStringLiteral("chunk_size_invalid")},
    };
    for (const Case& c : cases) {
        const RawAnswer answer = client.chunk(captureId, c.bytes, c.offset, pairing.accessToken);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.code(), c.code) << c.what;
    }
    EXPECT_EQ(client.chunk(captureId, file.left(100), 3100, pairing.accessToken).json().value(QStringLiteral("received")), QJsonValue(3000))
        << "an offset refusal says where to go on";
    EXPECT_EQ(client.post(prefix + QStringLiteral("complete"), {}, pairing.accessToken).code(), QStringLiteral("upload_incomplete"));

    // A begin that announced another digest: every byte arrives, complete refuses, and the
    // upload starts over.
    const QString otherId = QStringLiteral("7f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f");
    const QString other = QStringLiteral("desktop-upload/%1/").arg(otherId);
    QJsonObject wrongDigest = uploadBegin(file);
    wrongDigest.insert(QStringLiteral("sha256"), sha256("something else"));
    ASSERT_EQ(client.post(other + QStringLiteral("begin"), wrongDigest, pairing.accessToken).status, 200);
    ASSERT_EQ(client.chunk(otherId, file, 0, pairing.accessToken).status, 200);
    const RawAnswer refused = client.post(other + QStringLiteral("complete"), {}, pairing.accessToken);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.code(), QStringLiteral("sha256_mismatch"));
    EXPECT_TRUE(service.uploadedFile(otherId).isEmpty());
    EXPECT_EQ(client.post(other + QStringLiteral("begin"), wrongDigest, pairing.accessToken).json().value(QStringLiteral("received")), QJsonValue(0));
    EXPECT_EQ(client.post(other + QStringLiteral("begin"), uploadBegin(file), pairing.accessToken).code(), QStringLiteral("upload_mismatch"));
}

TEST_F(StandIn, ScriptedFaults)
{
    const Pairing pairing = pair();
    service.setPollHold(std::chrono::milliseconds(1));
    struct Case {
        const char* what;
        ScriptedAnswer script;
        int status;
        QByteArray body; // empty: not compared
        bool json;
        int logged; // the status in the request log: what the status line said, 0 for none
    };
    ScriptedAnswer unavailable;
    unavailable.status = 503;
    ScriptedAnswer disconnected;
    disconnected.status = 409;
    disconnected.serviceCode = QStringLiteral("local_browser_disconnected");
    ScriptedAnswer emptyBody;
    emptyBody.body = QByteArray();
    ScriptedAnswer arrayBody;
    arrayBody.body = QByteArray("[]");
    ScriptedAnswer late;
    late.delay = std::chrono::milliseconds(30);
    ScriptedAnswer dropped;
    dropped.dropConnection = true;
    ScriptedAnswer truncated;
    truncated.body = QByteArray(R"({"command": null, "padding": "0123456789"})");
    truncated.truncateAt = 10;
    ScriptedAnswer redirect;
    redirect.status = 302;
    const Case cases[] = {
        {"status", unavailable, 503, "{}", true, 503},
        {"service code", disconnected, 409, R"({"error":"local_browser_disconnected"})", true, 409},
        {"empty 200 body", emptyBody, 200, "", false, 200},
        {"array 200 body", arrayBody, 200, "[]", true, 200},
        {"delay", late, 200, "{}", true, 200},
        {"dropped connection", dropped, 0, "", false, 0},
        {"truncated body", truncated, 0, "", false, 200},
        {"redirect, not followed", redirect, 302, "{}", true, 302},
    };
    for (const Case& c : cases) {
        service.script(QStringLiteral("poll"), c.script);
        const RawAnswer answer = client.post(QStringLiteral("poll"), {}, pairing.accessToken);
        EXPECT_EQ(answer.status, c.status) << c.what;
        if (!c.body.isEmpty())
            EXPECT_EQ(answer.body, c.body) << c.what;
        EXPECT_EQ(answer.isJson(), c.json) << c.what;
        EXPECT_EQ(service.requests(QStringLiteral("poll")).last().status, c.logged) << c.what;
    }

    // A refusal does not take the queued command; a stalled answer holds the client until
    // its own time-out; a script for several requests, then the normal answer.
    const QString id = service.enqueue(QStringLiteral("listSources"));
    ScriptedAnswer twice = unavailable;
    twice.times = 2;
    service.script(QStringLiteral("poll"), twice);
    ScriptedAnswer stalled;
    stalled.truncateAt = 5;
    stalled.stall = true;
    stalled.carryOut = false;
    service.script(QStringLiteral("poll"), stalled);
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, pairing.accessToken).status, 503);
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, pairing.accessToken).status, 503);
    RawServiceClient::Options impatient;
    impatient.token = pairing.accessToken;
    impatient.timeoutMs = 1000; // only its own time-out ends a stalled answer
    const RawAnswer stall = client.send("POST", QStringLiteral("/local-browser/poll"), "{}", impatient);
    EXPECT_EQ(stall.status, 0);
    EXPECT_EQ(stall.error, QNetworkReply::OperationCanceledError);
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, pairing.accessToken).json().value(QStringLiteral("command")).toObject().value(QStringLiteral("id")).toString(),
              id);

    // Wildcards reach every id.
    service.script(QStringLiteral("result/*"), unavailable);
    EXPECT_EQ(client.post(QStringLiteral("result/") + id, {{QStringLiteral("error"), QStringLiteral("local_browser_action_failed")}}, pairing.accessToken)
                  .status,
              503);
    EXPECT_TRUE(service.replies(id).isEmpty());
}

TEST_F(StandIn, StrictRefusals)
{
    const Pairing pairing = pair();
    const QString captureId = QStringLiteral("6f1c2d3e-4b5a-4c6d-8e9f-0a1b2c3d4e5f");
    ASSERT_EQ(client.post(QStringLiteral("desktop-upload/%1/begin").arg(captureId), uploadBegin("abc"), pairing.accessToken).status, 200);
    const QString token = pairing.accessToken;
    using Options = RawServiceClient::Options;
    const auto with = [&](auto change) {
        Options options;
        options.token = token;
        change(options);
        return options;
    };
    const auto keep = [](Options&) {};
    struct Case {
        const char* what;
        QByteArray method;
        QString path;
        QByteArray body;
        Options options;
        int status;
        QString code;
    };
    const QString chunk = QStringLiteral("/local-browser/desktop-upload/%1/chunk").arg(captureId);
    const Case cases[] = {
        {"unknown path", "POST", QStringLiteral("/local-browser/polls"), "{}", with(keep), 404, QStringLiteral("unknown_path")},
        {"two slashes", "POST", QStringLiteral("/local-browser//poll"), "{}", with(keep), 404, QStringLiteral("unknown_path")},
        {"outside the prefix", "POST", QStringLiteral("/poll"), "{}", with(keep), 404, QStringLiteral("unknown_path")},
        {"GET of a POST path", "GET", QStringLiteral("/local-browser/poll"), {}, with(keep), 405, QStringLiteral("method_not_allowed")},
        {"no app version", "POST", QStringLiteral("/local-browser/poll"), "{}", with([](Options& o) { o.appVersion.reset(); }), 400,
         QStringLiteral("app_version_required")},
        {"JSON sent as text", "POST", QStringLiteral("/local-browser/poll"), "{}",
         with([](Options& o) { o.contentType = "text/plain"; }), 415, QStringLiteral("unsupported_media_type")},
        {"empty body", "POST", QStringLiteral("/local-browser/poll"), "", with(keep), 400, QStringLiteral("invalid_json")},
        {"array body", "POST", QStringLiteral("/local-browser/poll"), "[]", with(keep), 400, QStringLiteral("invalid_json")},
        {"no bearer", "POST", QStringLiteral("/local-browser/poll"), "{}", with([](Options& o) { o.token.clear(); }), 401,
         QStringLiteral("authorization_required")},
        {"unknown bearer", "POST", QStringLiteral("/local-browser/poll"), "{}", with([](Options& o) { o.token = QStringLiteral("x"); }), 401,
         QStringLiteral("device_credentials_invalid")},
        {"connection token for a poll", "POST", QStringLiteral("/local-browser/poll"), "{}",
         with([&](Options& o) { o.token = pairing.connectionToken; }), 401, QStringLiteral("device_credentials_invalid")},
        {"chunk without offset", "POST", chunk, "abc", with([](Options& o) { o.contentType = "application/octet-stream"; }), 400,
         QStringLiteral("offset_required")},
        {"chunk at a wrong offset", "POST", chunk, "bc", with([](Options& o) {
             o.contentType = "application/octet-stream";
             o.offset = 1;
         }),
         409, QStringLiteral("offset_mismatch")},
        {"chunk sent as JSON", "POST", chunk, "abc", with([](Options& o) { o.offset = 0; }), 415, QStringLiteral("unsupported_media_type")},
        {"upper-case capture id", "POST", QStringLiteral("/local-browser/desktop-upload/%1/begin").arg(captureId.toUpper()),
         QJsonDocument(uploadBegin("abc")).toJson(), with(keep), 400, QStringLiteral("invalid_capture_id")},
        {"upload without begin", "POST", QStringLiteral("/local-browser/desktop-upload/00000000-0000-4000-8000-000000000000/complete"), "{}",
         with(keep), 404, QStringLiteral("upload_unknown")},
        {"begin without sha256", "POST", QStringLiteral("/local-browser/desktop-upload/%1/begin").arg(captureId),
         R"({"bytes": 3, "media": {"width": 1, "height": 1, "durationMs": 1}})", with(keep), 400, QStringLiteral("invalid_upload")},
        {"begin of a zero duration", "POST", QStringLiteral("/local-browser/desktop-upload/%1/begin").arg(captureId),
         QJsonDocument(QJsonObject{{QStringLiteral("bytes"), 3}, {QStringLiteral("sha256"), sha256("abc")},
                                   {QStringLiteral("media"), QJsonObject{{QStringLiteral("width"), 1}, {QStringLiteral("height"), 1}, {QStringLiteral("durationMs"), 0}}}})
             .toJson(),
         with(keep), 400, QStringLiteral("invalid_upload")},
        {"result for an unknown command", "POST", QStringLiteral("/local-browser/result/00000000-0000-4000-8000-000000000000"),
         R"({"error": "local_browser_action_failed"})", with(keep), 404, QStringLiteral("command_unknown")},
        {"pair with a bearer", "POST", QStringLiteral("/local-browser/pair"), R"({"code": "X", "persistent": true, "deviceName": "Mac"})",
         with(keep), 400, QStringLiteral("unexpected_authorization")},
        {"pair without persistent", "POST", QStringLiteral("/local-browser/pair"), R"({"code": "X", "deviceName": "Mac"})",
         with([](Options& o) { o.token.clear(); }), 400, QStringLiteral("invalid_request")},
        {"ready without control", "POST", QStringLiteral("/local-browser/ready"), R"({"captureConsent": true})", with(keep), 400,
         QStringLiteral("invalid_request")},
        {"ready without consent", "POST", QStringLiteral("/local-browser/ready"), R"({"captureConsent": false, "control": true})",
         with(keep), 403, QStringLiteral("desktop_capture_consent_required")},
        {"refresh without a token", "POST", QStringLiteral("/local-browser/device/refresh"), "{}", with(keep), 400,
         QStringLiteral("invalid_request")},
        {"diagnostics with an extra key", "POST", QStringLiteral("/local-browser/diagnostics"),
         R"({"event": "pair_failed", "code": "http_503", "appVersion": "dev", "message": "x"})", with(keep), 400,
         QStringLiteral("invalid_request")},
        {"recording begin with an upper-case id", "POST", QStringLiteral("/local-browser/desktop-recording/begin"),
         R"({"requestId": "0A1B2C3D-0000-4000-8000-00000000ABCD"})", with(keep), 400, QStringLiteral("invalid_request")},
        {"version with the credential", "GET", QStringLiteral("/local-browser/version"), {}, with([](Options& o) { o.contentType.clear(); }), 400,
         QStringLiteral("unexpected_header")},
    };
    for (const Case& c : cases) {
        const RawAnswer answer = client.send(c.method, c.path, c.body, c.options);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.code(), c.code) << c.what;
    }
    // A result must be a success or an error, nothing else.
    const QString id = service.enqueue(QStringLiteral("listSources"));
    ASSERT_EQ(client.post(QStringLiteral("poll"), {}, token).status, 200);
    const QJsonObject badResults[] = {
        {},
        {{QStringLiteral("value"), 1}},
        {{QStringLiteral("value"), 1}, {QStringLiteral("meta"), 2}},
        {{QStringLiteral("error"), 3}},
        {{QStringLiteral("error"), QStringLiteral("x")}, {QStringLiteral("value"), 1}},
    };
    for (const QJsonObject& body : badResults)
        EXPECT_EQ(client.post(QStringLiteral("result/") + id, body, token).code(), QStringLiteral("invalid_result"))
            << QJsonDocument(body).toJson().toStdString();
    EXPECT_TRUE(service.replies(id).isEmpty());
}

TEST_F(StandIn, RecordingsVersionsAndFailureReports)
{
    const Pairing pairing = pair(false);
    const QJsonObject request{{QStringLiteral("requestId"), QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd")}};
    const QJsonObject begun = client.post(QStringLiteral("desktop-recording/begin"), request, pairing.accessToken).json();
    EXPECT_EQ(begun.keys(), QStringList{QStringLiteral("id")}) << "no captureMs unless set";
    EXPECT_FALSE(QUuid::fromString(begun.value(QStringLiteral("id")).toString()).isNull());
    service.setRecordingLimit(120'000);
    const QJsonObject again = client.post(QStringLiteral("desktop-recording/begin"), request, pairing.accessToken).json();
    EXPECT_EQ(again.value(QStringLiteral("id")), begun.value(QStringLiteral("id"))) << "the same request id gets the same capture";
    EXPECT_EQ(again.value(QStringLiteral("captureMs")), QJsonValue(120000));
    EXPECT_EQ(service.recordings().size(), 1);

    EXPECT_EQ(client.get(QStringLiteral("/local-browser/version")).json(),
              QJsonObject({{QStringLiteral("latestAppVersion"), QStringLiteral("0.1.0")}}));
    EXPECT_EQ(client.get(QStringLiteral("/downloads/mac.json")).json(),
              QJsonObject({{QStringLiteral("latest"), QJsonObject{{QStringLiteral("version"), QStringLiteral("0.1.0")}}}}));

    // Reports go in before the minimum is raised: "dev" is older than any minimum.
    const QJsonObject report{{QStringLiteral("event"), QStringLiteral("pair_failed")},
                             {QStringLiteral("code"), QStringLiteral("http_503")},
                             {QStringLiteral("appVersion"), QStringLiteral("dev")}};
    EXPECT_EQ(client.post(QStringLiteral("diagnostics"), report, pairing.accessToken).status, 200);
    ASSERT_EQ(service.failureReports().size(), 1);
    EXPECT_EQ(service.failureReports().first().event, QStringLiteral("pair_failed"));
    EXPECT_EQ(service.failureReports().first().code, QStringLiteral("http_503"));
    EXPECT_EQ(service.failureReports().first().deviceId, pairing.deviceId);

    service.setVersions(QStringLiteral("2.0.0"), QStringLiteral("1.5"));
    EXPECT_EQ(client.get(QStringLiteral("/local-browser/version")).json().value(QStringLiteral("minimumAppVersion")).toString(),
              QStringLiteral("1.5"));
    struct Case {
        QByteArray appVersion;
        int status;
    };
    for (const Case& c : {Case{"dev", 426}, Case{"1.4.9", 426}, Case{"1.5", 200}, Case{"1.10", 200}}) {
        RawServiceClient::Options options;
        options.token = pairing.accessToken;
        options.appVersion = c.appVersion;
        const RawAnswer answer = client.post(QStringLiteral("device/resume"), {}, options);
        EXPECT_EQ(answer.status, c.status) << c.appVersion.toStdString();
        if (c.status == 426) {
            EXPECT_EQ(answer.code(), QStringLiteral("app_update_required"));
            EXPECT_EQ(answer.json().value(QStringLiteral("latestAppVersion")).toString(), QStringLiteral("2.0.0"));
        }
    }
}

TEST_F(StandIn, ControlOverHttp)
{
    RawServiceClient::Options control;
    control.appVersion.reset();
    const auto call = [&](const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        return client.send(method, QStringLiteral("/control/") + path, QJsonDocument(body).toJson(QJsonDocument::Compact), control).json();
    };
    const QJsonObject code = call("POST", QStringLiteral("pairing-code"));
    const QJsonObject paired = client.post(QStringLiteral("pair"), {{QStringLiteral("code"), code.value(QStringLiteral("code"))},
                                                                    {QStringLiteral("persistent"), true},
                                                                    {QStringLiteral("deviceName"), QStringLiteral("Mac")}})
                                   .json();
    const QString token = paired.value(QStringLiteral("accessToken")).toString();
    ASSERT_EQ(client.post(QStringLiteral("ready"), {{QStringLiteral("captureConsent"), true}, {QStringLiteral("control"), true}}, token).status, 200);

    call("POST", QStringLiteral("script"), {{QStringLiteral("path"), QStringLiteral("poll")}, {QStringLiteral("status"), 429}});
    EXPECT_EQ(client.post(QStringLiteral("poll"), {}, token).status, 429);
    const QString id = call("POST", QStringLiteral("commands"), {{QStringLiteral("method"), QStringLiteral("currentUrl")}})
                           .value(QStringLiteral("id"))
                           .toString();
    ASSERT_EQ(client.post(QStringLiteral("poll"), {}, token).json().value(QStringLiteral("command")).toObject().value(QStringLiteral("id")).toString(), id);

    auto waiting = client.sendAsync("GET", QStringLiteral("/control/results/%1?waitMs=20000").arg(id), {}, control);
    EXPECT_EQ(client.post(QStringLiteral("result/") + id, {{QStringLiteral("value"), QStringLiteral("https://kavo.example")}, {QStringLiteral("meta"), emptyMeta()}}, token)
                  .status,
              200);
    const QJsonArray replies = runTask(std::move(waiting)).json().value(QStringLiteral("replies")).toArray();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.at(0).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("https://kavo.example"));

    const QJsonArray log = call("GET", QStringLiteral("requests")).value(QStringLiteral("requests")).toArray();
    EXPECT_EQ(log.size(), 5) << "control requests are not logged";
    EXPECT_EQ(log.at(1).toObject().value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(call("GET", QStringLiteral("nothing")).value(QStringLiteral("error")).toString(), QStringLiteral("unknown_path"));
}

} // namespace kavo::service::test
