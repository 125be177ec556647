#include "Kavo/model/ChunkConnection.h"

#include "Kavo/model/KavoNetwork.h"
#include "Kavo/platform/TransportError.h"

#include "support/RunTask.h"

#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace kavo::test {
namespace {

// A server on 127.0.0.1 for the answers the service stand-in never gives. It reads each
// request whole (head and Content-Length body) and answers it with the next of its replies;
// the last reply answers every request after it.
class RawServer : public QObject {
public:
    struct Reply {
        QByteArray bytes;
        bool close = false; // the server closes the connection after the answer
    };
    enum class Mode {
        answer,
        silent,      // reads every request, answers none
        readNothing, // takes a few bytes and then nothing more: the client's body stalls
    };

    explicit RawServer(QList<Reply> replies, Mode mode = Mode::answer) : m_replies(std::move(replies))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this, mode] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                ++m_connections;
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
                if (mode == Mode::readNothing) {
                    socket->setReadBufferSize(1024);
                    QObject::connect(socket, &QTcpSocket::readyRead, this, [this] {
                        if (onBytes)
                            onBytes();
                    });
                    continue;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, mode] { readRequests(socket, mode); });
            }
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int connections() const { return m_connections; }
    int closed() const { return m_closed; }
    // Each request as it came, head and body.
    const QList<QByteArray>& requests() const { return m_requests; }

    std::function<void()> onBytes;   // bytes came in (readNothing)
    std::function<void()> onRequest; // a whole request came in

private:
    void readRequests(QTcpSocket* socket, Mode mode)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const qsizetype field = buffer.toLower().indexOf("\r\ncontent-length:");
            const qsizetype length =
                field < 0 || field > end ? 0 : buffer.mid(field + 17, buffer.indexOf("\r\n", field + 2) - field - 17).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length)
                return;
            m_requests.append(buffer.left(end + 4 + length));
            buffer.remove(0, end + 4 + length);
            if (onRequest)
                onRequest();
            if (mode == Mode::silent)
                continue;
            const Reply& reply = m_replies[std::min<qsizetype>(m_requests.size() - 1, m_replies.size() - 1)];
            socket->write(reply.bytes);
            if (reply.close) {
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer m_server;
    QList<Reply> m_replies;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
    int m_connections = 0;
    int m_closed = 0;
};

const QByteArray chunkBytes("0123456789");

KavoNetwork::Request chunkRequest(const QString& origin, QByteArray chunk = chunkBytes,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt)
{
    return {QUrl(origin), QStringLiteral("token"), QStringLiteral("desktop-upload/x/chunk"), {}, {}, std::move(chunk), 0,
            timeout};
}

struct Outcome {
    std::optional<KavoNetwork::Answer> answer;
    std::optional<int> code; // the TransportError's
};

Outcome send(KavoNetwork::Request request, Cancellation cancellation = {})
{
    Outcome outcome;
    try {
        outcome.answer = runTask(KavoNetwork::send(std::move(request), cancellation));
    } catch (const TransportError& error) {
        outcome.code = error.code();
    }
    return outcome;
}

QByteArray ok(const QByteArray& extraHeaders = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + extraHeaders
           + "Content-Length: 16\r\n\r\n{\"received\": 10}";
}

} // namespace

TEST(ChunkConnection, AnswersAreReadWhateverTheirFramingAndBounded)
{
    const QByteArray megabyte(ChunkConnection::maximumBodyBytes, 'a');
    struct Case {
        const char* name;
        RawServer::Reply reply;
        std::optional<int> status;
        QByteArray body;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"content length", {ok()}, 200, R"({"received": 10})", {}},
        {"chunked, with an extension and a trailer",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\n{\"rec\r\nb\r\neived\": 10}\r\n0\r\nTrailer: t\r\n\r\n"},
         200, R"({"received": 10})", {}},
        {"an interim answer first", {"HTTP/1.1 100 Continue\r\n\r\n" + ok()}, 200, R"({"received": 10})", {}},
        {"a body up to the close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{}", true}, 200, "{}", {}},
        {"a redirect is an answer", {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"},
         307, "", {}},
        {"a refusal", {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 2\r\n\r\n{}"}, 503, "{}", {}},
        {"no content", {"HTTP/1.1 204 No Content\r\n\r\n"}, 204, "", {}},
        {"closed mid-body", {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"rec", true}, {}, {},
         TransportError::networkConnectionLost},
        {"closed mid-chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{\"rec", true}, {}, {},
         TransportError::networkConnectionLost},
        {"closed before any byte", {"", true}, {}, {}, TransportError::networkConnectionLost},
        {"not HTTP", {"SSH-2.0-OpenSSH_9.2\r\n\r\n", true}, {}, {}, TransportError::networkConnectionLost},
        {"a bad chunk size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n"}, {}, {},
         TransportError::networkConnectionLost},
        {"two lengths", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}"}, {}, {},
         TransportError::networkConnectionLost},
        {"a length over the bound", {"HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n"}, {}, {},
         TransportError::badServerResponse},
        {"chunks over the bound",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n" + megabyte + "\r\n1\r\na\r\n0\r\n\r\n"}, {}, {},
         TransportError::badServerResponse},
        {"a body to the close over the bound", {"HTTP/1.1 200 OK\r\n\r\n" + megabyte + "a", true}, {}, {},
         TransportError::badServerResponse},
        {"a head that never ends", {"HTTP/1.1 200 OK\r\n" + QByteArray(ChunkConnection::maximumHeadBytes, 'h')}, {}, {},
         TransportError::badServerResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server({c.reply});
        const Outcome outcome = send(chunkRequest(server.origin()));
        EXPECT_EQ(outcome.code, c.code);
        if (c.status) {
            ASSERT_TRUE(outcome.answer);
            EXPECT_EQ(outcome.answer->status, c.status);
            EXPECT_EQ(outcome.answer->body, c.body);
        }
        EXPECT_EQ(server.requests().size(), 1) << "sent once, never again by itself";
    }
}

// One connection carries chunk after chunk; after the server closed it, or said it would,
// the next chunk goes on a new one, and none is sent twice.
TEST(ChunkConnection, OneConnectionIsKeptAliveUntilTheServerEndsIt)
{
    const QByteArray http10 = "HTTP/1.0 200 OK\r\nContent-Length: 16\r\n\r\n{\"received\": 10}";
    RawServer server({{ok()}, {ok()}, {ok(), true}, {ok("Connection: close\r\n")}, {http10}, {ok()}});
    const int connectionsAfter[] = {1, 1, 1, 2, 3, 4};
    for (int index = 0; index < 6; ++index) {
        SCOPED_TRACE(index);
        const Outcome outcome = send(chunkRequest(server.origin()));
        ASSERT_TRUE(outcome.answer);
        EXPECT_EQ(outcome.answer->status, 200);
        EXPECT_EQ(server.connections(), connectionsAfter[index]);
        if (index == 2) {
            ASSERT_TRUE(spinUntil([&] { return server.closed() == 1; }, std::chrono::seconds(10)));
        }
    }
    ASSERT_EQ(server.requests().size(), 6);

    const QByteArray& wire = server.requests().first();
    const QByteArray head = wire.left(wire.indexOf("\r\n\r\n") + 4);
    EXPECT_TRUE(head.startsWith("POST /local-browser/desktop-upload/x/chunk HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nContent-Type: application/octet-stream\r\nX-Kavo-Offset: 0\r\n"
                              "Authorization: Bearer token\r\n"));
    EXPECT_TRUE(head.contains("\r\nContent-Length: 10\r\n"));
    EXPECT_FALSE(head.toLower().contains("expect:")) << "the body goes at once";
    EXPECT_EQ(wire.mid(head.size()), chunkBytes);
}

// A line break in a header value would put the rest of it on the wire as headers, or as a
// request of its own on the kept-alive connection.
TEST(ChunkConnection, AHeaderValueWithALineBreakIsNotSent)
{
    RawServer server({{ok()}});
    KavoNetwork::Request request = chunkRequest(server.origin());
    request.token = QStringLiteral("token\r\nX-Kavo-Offset: 999");
    EXPECT_EQ(send(request).code, TransportError::badURL);
    EXPECT_EQ(server.connections(), 0);
}

TEST(ChunkConnection, AStalledExchangeTimesOutAndACancellationEndsIt)
{
    // Larger than what the loopback buffers hold, so that a server that reads nothing stalls
    // the body half way.
    const QByteArray large(16 * 1024 * 1024, 'c');
    struct Case {
        const char* name;
        RawServer::Mode mode;
        bool cancel; // else the time-out ends it
        int code;
    };
    const Case cases[] = {
        {"no answer, timed out", RawServer::Mode::silent, false, TransportError::timedOut},
        {"the body stalled, timed out", RawServer::Mode::readNothing, false, TransportError::timedOut},
        {"no answer, cancelled", RawServer::Mode::silent, true, TransportError::cancelled},
        {"mid-body, cancelled", RawServer::Mode::readNothing, true, TransportError::cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server({{ok()}}, c.mode);
        const Cancellation cancellation = Cancellation::create();
        if (c.cancel)
            server.onBytes = server.onRequest = [cancellation] { cancellation.cancel(); };
        const auto timeout = c.cancel ? std::chrono::minutes(1) : std::chrono::milliseconds(300);
        EXPECT_EQ(send(chunkRequest(server.origin(), large, timeout), cancellation).code, c.code);
    }
}

// A server whose certificate is trusted only when the test adds it to the default
// authorities: untrusted, the handshake fails and is never ignored; trusted, the chunks go over
// one encrypted connection.
TEST(ChunkConnection, TLSTrustsOnlyAVouchedForCertificate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl is needed to make a certificate";
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = folder.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificatePath});
    ASSERT_TRUE(openssl.waitForFinished(60'000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    QFile keyFile(key), certificateFile(certificatePath);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certificateFile.readAll());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    configuration.setLocalCertificate(certificate);

    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        QSslServer server;
        server.setSslConfiguration(configuration);
        int connections = 0;
        int served = 0;
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                socket->setParent(&server);
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&served, socket] {
                    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
                    for (qsizetype end; (end = buffer.indexOf("\r\n\r\n")) >= 0 && buffer.size() >= end + 4 + chunkBytes.size();) {
                        buffer.remove(0, end + 4 + chunkBytes.size());
                        ++served;
                        socket->write(ok());
                    }
                    socket->setProperty("buffer", buffer);
                });
            }
        });
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
        if (trusted) {
            QSslConfiguration vouching = previous;
            vouching.addCaCertificate(certificate);
            QSslConfiguration::setDefaultConfiguration(vouching);
        }
        const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort());
        const Outcome first = send(chunkRequest(origin));
        const Outcome second = send(chunkRequest(origin));
        QSslConfiguration::setDefaultConfiguration(previous);
        if (!trusted) {
            EXPECT_EQ(first.code, TransportError::secureConnectionFailed);
            EXPECT_EQ(served, 0);
            continue;
        }
        ASSERT_TRUE(first.answer && second.answer);
        EXPECT_EQ(second.answer->body, R"({"received": 10})");
        EXPECT_EQ(served, 2);
        EXPECT_EQ(connections, 1) << "the encrypted connection is kept alive";
    }
}

// Only Qt's client speaks to proxies: with one set, the chunk goes to it as every request does.
// (Qt sends nothing to the loopback through a proxy, so the service is a name only the proxy
// would look up.)
TEST(ChunkConnection, AChunkGoesThroughTheApplicationsProxy)
{
    RawServer proxy({{ok()}});
    const QNetworkProxy previous = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(QUrl(proxy.origin()).port())));
    const Outcome outcome = send(chunkRequest(QStringLiteral("http://service.invalid")));
    QNetworkProxy::setApplicationProxy(previous);
    ASSERT_TRUE(outcome.answer);
    EXPECT_EQ(outcome.answer->status, 200);
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(proxy.requests().first().startsWith("POST http://service.invalid/local-browser/"));
}

} // namespace kavo::test
