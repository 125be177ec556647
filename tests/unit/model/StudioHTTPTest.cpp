#include "ModelFixture.h"
#include "ScriptedResponder.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/capture/KavoHTTPError.h"
#include "Kavo/model/DecodingError.h"
#include "Kavo/platform/TransportError.h"

#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

namespace kavo::test {

using service::LoggedRequest;
using service::ScriptedAnswer;
using service::ServiceStandIn;

namespace {

// What a request ended with: its answer or the error it threw.
struct Outcome {
    std::optional<QJsonObject> answer;
    std::exception_ptr error;

    template <typename E>
    const E* as() const
    {
        return dynamic_cast<const E*>(exceptionIn(error));
    }
    std::optional<int> status() const
    {
        const auto* http = as<KavoHTTPError>();
        return http ? std::optional<int>(http->status()) : std::nullopt;
    }
    std::optional<int> transportCode() const
    {
        const auto* transport = as<TransportError>();
        return transport ? std::optional<int>(transport->code()) : std::nullopt;
    }
};

Outcome outcomeOf(QCoro::Task<QJsonObject> task)
{
    Outcome outcome;
    try {
        outcome.answer = runTask(std::move(task));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

ScriptedAnswer answer(int status, std::optional<QByteArray> body = std::nullopt)
{
    ScriptedAnswer scripted;
    scripted.status = status;
    scripted.body = std::move(body);
    scripted.carryOut = false;
    return scripted;
}

} // namespace

class StudioHTTP : public ModelTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        studio().endpoint = QUrl(service.origin());
    }

    // Pairs with a fresh code, so that requests carry a token the service knows.
    void pair()
    {
        const auto code = service.issuePairingCode();
        const QJsonObject paired = runTask(studio().post(
            QStringLiteral("pair"),
            {{QStringLiteral("code"), code.code}, {QStringLiteral("persistent"), true}, {QStringLiteral("deviceName"), QStringLiteral("Mac")}}));
        studio().token = paired.value(QLatin1String("accessToken")).toString();
        ASSERT_FALSE(studio().token->isEmpty());
    }

    Outcome postTo(const QString& path) { return outcomeOf(studio().post(path, {})); }

    ServiceStandIn service;
};

TEST_F(StudioHTTP, WithoutAnEndpointNothingIsSent)
{
    studio().endpoint.reset();
    const Outcome outcome = postTo(QStringLiteral("poll"));
    ASSERT_NE(outcome.as<KavoError>(), nullptr);
    EXPECT_EQ(outcome.as<KavoError>()->message(), QStringLiteral("Not connected"));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(StudioHTTP, HeadersInOrderWithTheTokenOnlyWhileOneIsHeld)
{
    // Without a token: no Authorization, the version always.
    service.script(QStringLiteral("ready"), answer(200, "{}"));
    ASSERT_TRUE(postTo(QStringLiteral("ready")).answer);
    const LoggedRequest bare = service.requests(QStringLiteral("ready")).last();
    EXPECT_FALSE(bare.hasHeader("Authorization"));
    EXPECT_EQ(bare.header("X-Kavo-App-Version"), Studio::appVersion().toUtf8());
    EXPECT_EQ(bare.header("Content-Type"), "application/json");
    EXPECT_FALSE(bare.hasHeader("X-Kavo-Offset"));
    EXPECT_EQ(bare.body, "{}");
    EXPECT_FALSE(bare.hasHeader("Cookie"));

    pair();
    const QByteArray bytes("0123456789");
    service.script(QStringLiteral("desktop-upload/*/chunk"), answer(200, R"({"received": 10})"));
    const Outcome chunk = outcomeOf(studio().post(QStringLiteral("desktop-upload/abc/chunk"),
                                                  {{QStringLiteral("ignored"), true}}, std::nullopt, bytes, 0));
    ASSERT_TRUE(chunk.answer);
    EXPECT_EQ(chunk.answer->value(QLatin1String("received")).toInt(), 10);
    const LoggedRequest sent = service.requests(QStringLiteral("desktop-upload/abc/chunk")).last();
    EXPECT_EQ(sent.body, bytes) << "the JSON body beside a chunk is not sent";
    QList<QByteArray> ours;
    for (const auto& [name, value] : sent.headers)
        if (name == "Content-Type" || name.startsWith("X-Kavo") || name == "Authorization")
            ours << name + ": " + value;
    EXPECT_EQ(ours, (QList<QByteArray>{"Content-Type: application/octet-stream", "X-Kavo-Offset: 0",
                                       "Authorization: Bearer " + studio().token->toUtf8(),
                                       "X-Kavo-App-Version: " + Studio::appVersion().toUtf8()}));
}

TEST_F(StudioHTTP, AWholeFileIsTheBody)
{
    QTemporaryDir folder;
    QFile video(folder.filePath(QStringLiteral("Kavo-test.mp4")));
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    const QByteArray bytes = QByteArray(100'000, 'k') + "end";
    video.write(bytes);
    video.close();
    service.script(QStringLiteral("desktop-upload/*/chunk"), answer(200, "{}"));
    ASSERT_TRUE(outcomeOf(studio().post(QStringLiteral("desktop-upload/abc/chunk"), {{QStringLiteral("ignored"), 1}},
                                        video.fileName()))
                    .answer);
    const LoggedRequest sent = service.requests().last();
    EXPECT_EQ(sent.body, bytes);
    EXPECT_EQ(sent.header("Content-Type"), "application/octet-stream");
    EXPECT_FALSE(sent.hasHeader("X-Kavo-Offset"));
}

TEST_F(StudioHTTP, APlainGetCarriesNeitherTokenNorVersion)
{
    pair();
    service.setVersions(QStringLiteral("1.4.0"));
    const KavoNetwork::Answer answer
        = runTask(KavoNetwork::get(QUrl(service.origin() + QStringLiteral("/local-browser/version"))));
    EXPECT_EQ(answer.status, 200) << answer.body.toStdString(); // the stand-in refuses either header
    EXPECT_TRUE(answer.body.contains("1.4.0"));
}

TEST_F(StudioHTTP, OneSlashBetweenTheOriginAndThePath)
{
    for (const QString& origin : {service.origin(), service.origin() + QLatin1Char('/')}) {
        SCOPED_TRACE(origin.toStdString());
        studio().endpoint = QUrl(origin);
        service.clearRequests();
        service.script(QStringLiteral("device/resume"), answer(200, "{}"));
        ASSERT_TRUE(postTo(QStringLiteral("device/resume")).answer);
        ASSERT_EQ(service.requests().size(), 1);
        EXPECT_EQ(service.requests().first().path, QStringLiteral("/local-browser/device/resume"));
    }
}

TEST_F(StudioHTTP, RequestTimeOuts)
{
    const KavoNetwork::Request json{QUrl(service.origin()), {}, QStringLiteral("poll"), {}, {}, {}, {}, {}};
    EXPECT_EQ(KavoNetwork::build(json).transferTimeout(), 30'000);
    KavoNetwork::Request chunk = json;
    chunk.chunk = QByteArray("x");
    chunk.offset = 4;
    EXPECT_EQ(KavoNetwork::build(chunk).transferTimeout(), 30'000);
    KavoNetwork::Request file = json;
    file.file = QStringLiteral("/dev/null");
    EXPECT_EQ(KavoNetwork::build(file).transferTimeout(), 120'000);
    EXPECT_EQ(KavoNetwork::build(json).attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              int(QNetworkRequest::ManualRedirectPolicy));
}

TEST_F(StudioHTTP, AnswersOfStatus200)
{
    const struct {
        const char* body;
        std::optional<QJsonObject> object; // nothing: a parse error
    } cases[] = {
        {R"({"a": 1})", QJsonObject{{QStringLiteral("a"), 1}}},
        {"[]", QJsonObject()},
        {"[1, 2]", QJsonObject()},
        {R"("text")", QJsonObject()},
        {"42", QJsonObject()},
        {"null", QJsonObject()},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {"1, 2", std::nullopt},
        {R"({"a": 1)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        service.script(QStringLiteral("ready"), answer(200, QByteArray(c.body)));
        const Outcome outcome = postTo(QStringLiteral("ready"));
        if (c.object) {
            ASSERT_TRUE(outcome.answer);
            EXPECT_EQ(*outcome.answer, *c.object);
        } else {
            EXPECT_NE(outcome.as<DecodingError>(), nullptr);
        }
    }
}

TEST_F(StudioHTTP, OtherStatusesFailWithTheServiceCodeWhenItIsAString)
{
    const struct {
        int status;
        const char* body;
        std::optional<QString> code;
        bool transient;
    } cases[] = {
        {401, R"({"error": "local_sign_in_required"})", QStringLiteral("local_sign_in_required"), false},
        {401, R"({"error": 7})", std::nullopt, false},
        {401, "not json", std::nullopt, false},
        {409, R"({"error": "local_browser_disconnected"})", QStringLiteral("local_browser_disconnected"), true},
        {503, "{}", std::nullopt, true},
        {501, "{}", std::nullopt, false},
        {302, "{}", std::nullopt, false},
        {201, "{}", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.body);
        service.script(QStringLiteral("ready"), answer(c.status, QByteArray(c.body)));
        const Outcome outcome = postTo(QStringLiteral("ready"));
        const auto* http = outcome.as<KavoHTTPError>();
        ASSERT_NE(http, nullptr);
        EXPECT_EQ(http->status(), c.status);
        EXPECT_EQ(http->serverCode(), c.code);
        EXPECT_EQ(http->transient(), c.transient);
    }
    EXPECT_EQ(studio().update(), UpdateDecision()) << "only a 426 touches the update decision";
}

TEST_F(StudioHTTP, Status426RequiresAnUpdate)
{
    const struct {
        const char* body;
        const char* version;
    } cases[] = {
        {R"({"error": "app_update_required", "minimumAppVersion": "1.1"})", "1.1"},
        {R"({"minimumAppVersion": "1.1", "latestAppVersion": "1.4"})", "1.4"},
        {R"({"latestAppVersion": 2, "minimumAppVersion": "1.1"})", "1.1"},
        {"not json", "a newer version"},
        {"[]", "a newer version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        studio().setUpdate({});
        service.script(QStringLiteral("ready"), answer(426, QByteArray(c.body)));
        EXPECT_EQ(postTo(QStringLiteral("ready")).status(), 426);
        EXPECT_EQ(studio().update(), UpdateDecision::required(QString::fromLatin1(c.version)));
    }
    // The stand-in's own refusal of an app below its minimum.
    service.setVersions(QStringLiteral("2.0.0"), QStringLiteral("1.5.0"));
    const Outcome refused = postTo(QStringLiteral("ready"));
    EXPECT_EQ(refused.status(), 426);
    EXPECT_EQ(refused.as<KavoHTTPError>()->serverCode(), QStringLiteral("app_update_required"));
    EXPECT_EQ(studio().update(), UpdateDecision::required(QStringLiteral("2.0.0")));
}

TEST_F(StudioHTTP, ARedirectIsNotFollowed)
{
    ScriptedResponder redirect("HTTP/1.1 302 Found\r\nLocation: " + service.origin().toUtf8()
                               + "/local-browser/ready\r\nContent-Type: application/json\r\n"
                                 "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    studio().endpoint = QUrl(redirect.origin());
    EXPECT_EQ(postTo(QStringLiteral("ready")).status(), 302);
    EXPECT_EQ(redirect.requests(), 1);
    EXPECT_TRUE(service.requests().isEmpty()) << "the Location was not visited";
}

// Qt's HTTP layer takes an answer that is not HTTP for a connection that closed: a transient
// transport failure, as the status 0 of an answer that is not HTTP is.
TEST_F(StudioHTTP, AnAnswerThatIsNotHTTPIsALostConnection)
{
    ScriptedResponder garbage("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    studio().endpoint = QUrl(garbage.origin());
    const Outcome outcome = postTo(QStringLiteral("ready"));
    EXPECT_EQ(outcome.transportCode(), TransportError::networkConnectionLost) << describe(outcome.error).toStdString();
    EXPECT_EQ(garbage.connections(), 1) << "sent once, never again by itself";
}

TEST_F(StudioHTTP, TransportFailuresCarryURLStyleCodes)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 unused = closed.serverPort();
    closed.close();

    // Each fault would hold for a second attempt too, yet there is none: Qt's HTTP layer
    // would send the request again when the connection closes before an answer.
    ScriptedAnswer drop;
    drop.dropConnection = true;
    drop.carryOut = false;
    drop.times = 0;
    ScriptedAnswer truncated = answer(200, R"({"received": 1000000})");
    truncated.truncateAt = 5;
    truncated.times = 0;
    // A client that speaks TLS first gets plain HTTP back at once.
    ScriptedResponder plain("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", true);
    QString plainOverTLS = plain.origin();
    plainOverTLS.replace(QStringLiteral("http:"), QStringLiteral("https:"));

    struct Case {
        const char* name;
        QString endpoint;
        std::optional<ScriptedAnswer> script;
        int code;
    };
    const Case cases[] = {
        {"dropped connection", service.origin(), drop, TransportError::networkConnectionLost},
        {"truncated body", service.origin(), truncated, TransportError::networkConnectionLost},
        {"nothing listens", QStringLiteral("http://127.0.0.1:%1").arg(unused), std::nullopt,
         TransportError::cannotConnectToHost},
        {"TLS with a plain HTTP server", plainOverTLS, std::nullopt, TransportError::secureConnectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        studio().endpoint = QUrl(c.endpoint);
        if (c.script)
            service.script(QStringLiteral("ready"), *c.script);
        service.clearRequests();
        const Outcome outcome = postTo(QStringLiteral("ready"));
        EXPECT_EQ(outcome.transportCode(), c.code) << describe(outcome.error).toStdString();
        EXPECT_EQ(Studio::errorCode(outcome.error), QStringLiteral("url_%1").arg(-c.code));
        if (c.script) {
            EXPECT_EQ(service.requests(QStringLiteral("ready")).size(), 1) << "sent once, never again by itself";
        }
        service.clearScripts();
    }
}

TEST_F(StudioHTTP, NoCookiesAndNoCredentialsOfItsOwn)
{
    ScriptedResponder cookie("HTTP/1.1 200 OK\r\nSet-Cookie: session=remembered; Path=/\r\n"
                             "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    studio().endpoint = QUrl(cookie.origin());
    ASSERT_TRUE(postTo(QStringLiteral("ready")).answer);
    ASSERT_TRUE(postTo(QStringLiteral("ready")).answer);
    EXPECT_EQ(cookie.requests(), 2);
    EXPECT_FALSE(cookie.received().contains("session=remembered")) << "a cookie is never sent back";

    ScriptedResponder challenge("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"kavo\"\r\n"
                                "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    studio().endpoint = QUrl(challenge.origin());
    EXPECT_EQ(postTo(QStringLiteral("ready")).status(), 401);
    EXPECT_EQ(challenge.requests(), 1) << "a challenge is not answered";
}

// A server whose certificate nobody vouches for: the handshake fails, it is never ignored.
TEST_F(StudioHTTP, AnUntrustedCertificateFailsTheRequest)
{
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("key.pem")), certificate = folder.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                        QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                        QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate});
    ASSERT_TRUE(openssl.waitForFinished(60'000) && openssl.exitCode() == 0)
        << "openssl could not make a certificate: " << openssl.readAllStandardError().toStdString();
    QFile keyFile(key), certificateFile(certificate);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll()));
    QSslServer server;
    server.setSslConfiguration(configuration);
    int served = 0;
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(&server);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&served, socket] {
                ++served;
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    studio().endpoint = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
    const Outcome outcome = postTo(QStringLiteral("ready"));
    EXPECT_EQ(outcome.transportCode(), TransportError::secureConnectionFailed) << describe(outcome.error).toStdString();
    EXPECT_EQ(served, 0);
}

TEST_F(StudioHTTP, ASilentServiceTimesOutAndOurOwnCancellationIsCancelled)
{
    ScriptedAnswer silent = answer(200, "{}");
    silent.delay = std::chrono::minutes(5);
    silent.times = 0;
    service.script(QStringLiteral("ready"), silent);

    KavoNetwork::Request request{QUrl(service.origin()), {}, QStringLiteral("ready"), {}, {}, {}, {},
                                 std::chrono::milliseconds(300)};
    try {
        runTask(KavoNetwork::send(request));
        FAIL() << "the request should time out";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::timedOut);
    }

    const Cancellation cancellation = Cancellation::create();
    QObject::connect(&service, &ServiceStandIn::requestLogged, &service, [cancellation] { cancellation.cancel(); });
    const Outcome outcome = outcomeOf(studio().post(QStringLiteral("ready"), {}, {}, {}, {}, cancellation));
    EXPECT_EQ(outcome.transportCode(), TransportError::cancelled);

    EXPECT_EQ(outcomeOf(studio().post(QStringLiteral("ready"), {}, {}, {}, {}, cancellation)).transportCode(),
              TransportError::cancelled)
        << "a request of a task already cancelled is not sent";
    EXPECT_EQ(service.requests(QStringLiteral("ready")).size(), 2);
}

TEST_F(StudioHTTP, ARequestUnderWayKeepsTheTokenItWasBuiltWith)
{
    pair();
    const QString held = *studio().token;
    ScriptedAnswer slow = answer(200, "{}");
    slow.delay = std::chrono::milliseconds(50);
    service.script(QStringLiteral("ready"), slow);
    auto task = studio().post(QStringLiteral("ready"), {});
    studio().token.reset();
    ASSERT_TRUE(outcomeOf(std::move(task)).answer);
    EXPECT_EQ(service.requests(QStringLiteral("ready")).last().header("Authorization"), "Bearer " + held.toUtf8());
}

} // namespace kavo::test
