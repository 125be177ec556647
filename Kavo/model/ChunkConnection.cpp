#include "Kavo/model/ChunkConnection.h"

#include "Kavo/platform/TransportError.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <memory>
#include <utility>

#include <cerrno>
#include <sys/socket.h>

namespace kavo {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isSecure(const QUrl& url)
{
    return url.scheme() == QLatin1String("https");
}

int portOf(const QUrl& url)
{
    return url.port(isSecure(url) ? 443 : 80);
}

// The connection kept alive between two chunks. Made on first use and never destroyed: a
// connection left at exit goes with the process.
ChunkConnection*& idleConnection()
{
    static ChunkConnection* idle = nullptr;
    return idle;
}

TransportError cancelledError()
{
    return TransportError(TransportError::cancelled, QStringLiteral("The request was cancelled."));
}

TransportError timedOutError()
{
    return TransportError(TransportError::timedOut, QStringLiteral("The request timed out."));
}

// What Qt's client says of an answer that is not HTTP: the connection was lost.
TransportError notHTTPError()
{
    return TransportError(TransportError::networkConnectionLost, QStringLiteral("The answer is not HTTP."));
}

TransportError tooLargeError()
{
    return TransportError(TransportError::badServerResponse, QStringLiteral("The answer is too large."));
}

TransportError lostError()
{
    return TransportError(TransportError::networkConnectionLost, QStringLiteral("Connection closed"));
}

// The same codes KavoNetwork gives for the errors Qt's client reports of its socket.
TransportError socketError(QAbstractSocket::SocketError error, const QString& text)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return TransportError(TransportError::cannotConnectToHost, text);
    case QAbstractSocket::HostNotFoundError:
        return TransportError(TransportError::cannotFindHost, text);
    case QAbstractSocket::RemoteHostClosedError:
        return TransportError(TransportError::networkConnectionLost, text);
    case QAbstractSocket::SocketTimeoutError:
        return timedOutError();
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return TransportError(TransportError::secureConnectionFailed, text);
    default:
        return TransportError(TransportError::unknown, text);
    }
}

bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The comma-separated tokens of a header value, trimmed and in lower case.
QList<QByteArray> tokens(const QByteArray& value)
{
    QList<QByteArray> list;
    for (const QByteArray& token : value.split(','))
        list.append(token.trimmed().toLower());
    return list;
}

} // namespace

ChunkConnection::ChunkConnection(const QUrl& origin) : m_origin(origin)
{
    if (isSecure(origin)) {
        // The default configuration verifies the peer; no slot answers sslErrors, so a
        // certificate error fails the handshake.
        auto* secure = new QSslSocket(this);
        connect(secure, &QSslSocket::encrypted, this, [this] {
            if (m_phase == Phase::connecting)
                sendRequest();
        });
        m_socket = secure;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            if (m_phase == Phase::connecting)
                sendRequest();
        });
    }
    // reaches() let only requests that no proxy applies to come here.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QTcpSocket::readyRead, this, &ChunkConnection::readAnswer);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ChunkConnection::progressed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ChunkConnection::socketFailed);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (m_phase == Phase::idle)
            m_broken = true;
        else
            reachedEnd();
    });
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(std::make_exception_ptr(timedOutError())); });
}

ChunkConnection::~ChunkConnection() = default;

bool ChunkConnection::reaches(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http") && !isSecure(url))
        return false;
    if (isSecure(url) && !QSslSocket::supportsSsl())
        return false; // Qt's client reports that
    // The proxy KavoNetwork's manager would use: its own, else the application's or the system's.
    QNetworkAccessManager& manager = KavoNetwork::manager();
    const QNetworkProxyQuery query(url);
    QList<QNetworkProxy> proxies;
    if (QNetworkProxyFactory* factory = manager.proxyFactory())
        proxies = factory->queryProxy(query);
    else if (manager.proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {manager.proxy()};
    else
        proxies = QNetworkProxyFactory::proxyForQuery(query);
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy
           || proxies.first().type() == QNetworkProxy::DefaultProxy;
}

QByteArray ChunkConnection::head(const QNetworkRequest& request, qsizetype length)
{
    const QUrl url = request.url();
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray head = "POST " + target + " HTTP/1.1\r\n";
    // The headers as KavoNetwork::build made them, in their order, as Qt's client sends them.
    for (const QByteArray& name : request.rawHeaderList())
        head += name + ": " + request.rawHeader(name) + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != (isSecure(url) ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    head += "Host: " + host + "\r\nConnection: Keep-Alive\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
    return head;
}

QCoro::Task<KavoNetwork::Answer> ChunkConnection::post(QNetworkRequest request, QByteArray body,
                                                       Cancellation cancellation)
{
    if (cancellation.isCancelled())
        throw cancelledError();
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray value = request.rawHeader(name);
        // A line break would end the header early and put the rest of the value on the wire as
        // headers of its own, or a request of its own on a kept-alive connection.
        if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
            throw TransportError(TransportError::badURL, QStringLiteral("A header of the request is not valid."));
    }
    const QUrl url = request.url();
    std::unique_ptr<ChunkConnection, DeleteLater> connection(std::exchange(idleConnection(), nullptr));
    if (connection && !(connection->servesOrigin(url) && connection->isReusable()))
        connection.reset();
    if (!connection)
        connection.reset(new ChunkConnection(url));

    const quint64 exchange = ++connection->m_exchange;
    QByteArray requestHead = head(request, body.size());
    SharedResult<KavoNetwork::Answer> result = connection->start(
        std::move(requestHead), std::move(body), std::chrono::milliseconds(request.transferTimeout()));
    // The listener may run on any thread: it only posts the failure to the connection's thread.
    // It is removed before the connection can go, which takes any posted failure with it.
    ChunkConnection* target = connection.get();
    const auto listener = cancellation.addListener([target, exchange] {
        QMetaObject::invokeMethod(
            target,
            [target, exchange] {
                if (target->m_exchange == exchange)
                    target->fail(std::make_exception_ptr(cancelledError()));
            },
            Qt::QueuedConnection);
    });
    std::exception_ptr failure;
    KavoNetwork::Answer answer;
    try {
        answer = co_await result.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    cancellation.removeListener(listener);
    if (failure)
        std::rethrow_exception(failure);
    if (connection->isReusable())
        idleConnection() = connection.release();
    co_return answer;
}

bool ChunkConnection::servesOrigin(const QUrl& url) const
{
    return thread() == QThread::currentThread() && url.scheme() == m_origin.scheme() && url.host() == m_origin.host()
           && portOf(url) == portOf(m_origin);
}

bool ChunkConnection::isReusable() const
{
    // Bytes that came while idle belong to no request: the connection is out of step.
    if (m_broken || m_phase != Phase::idle || m_socket->state() != QAbstractSocket::ConnectedState
        || m_socket->bytesAvailable() > 0)
        return false;
    // The server may have closed it since the event loop last looked: asked of the kernel, so
    // that a request does not go out on a connection already closed.
    char byte = 0;
    const ssize_t peeked = ::recv(int(m_socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

SharedResult<KavoNetwork::Answer> ChunkConnection::start(QByteArray head, QByteArray body,
                                                         std::chrono::milliseconds timeout)
{
    m_result = SharedResult<KavoNetwork::Answer>();
    m_head = std::move(head);
    m_body = std::move(body);
    m_input.clear();
    m_answerBody.clear();
    m_status.reset();
    m_keepAlive = false;
    // Like Qt's transfer time-out: it runs again whenever bytes go out or come in.
    if (timeout.count() > 0) {
        m_timeout.setInterval(timeout);
        m_timeout.start();
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        sendRequest();
    } else {
        m_phase = Phase::connecting;
        if (auto* secure = qobject_cast<QSslSocket*>(m_socket))
            secure->connectToHostEncrypted(m_origin.host(), quint16(portOf(m_origin)));
        else
            m_socket->connectToHost(m_origin.host(), quint16(portOf(m_origin)));
    }
    return m_result;
}

void ChunkConnection::sendRequest()
{
    m_phase = Phase::head;
    progressed();
    // Two writes the socket keeps as they are (a QByteArray is shared, not copied) and sends
    // in as few system calls as the kernel takes.
    m_socket->write(std::exchange(m_head, {}));
    m_socket->write(std::exchange(m_body, {}));
}

void ChunkConnection::progressed()
{
    if (m_phase != Phase::idle && m_timeout.isActive())
        m_timeout.start();
}

void ChunkConnection::readAnswer()
{
    if (m_phase == Phase::idle || m_phase == Phase::connecting) {
        if (m_phase == Phase::idle && m_socket->bytesAvailable() > 0)
            m_broken = true;
        return;
    }
    m_input += m_socket->readAll();
    progressed();
    bool more = true;
    while (more && m_phase != Phase::idle) {
        switch (m_phase) {
        case Phase::head:
            more = parseHead();
            break;
        case Phase::sizedBody:
            takeBody();
            if (m_remaining == 0)
                succeed();
            more = false;
            break;
        case Phase::chunkSize:
        case Phase::chunkData:
        case Phase::trailer:
            more = parseChunks();
            break;
        case Phase::bodyToClose:
            m_answerBody += std::exchange(m_input, {});
            if (m_answerBody.size() > maximumBodyBytes)
                fail(std::make_exception_ptr(tooLargeError()));
            more = false;
            break;
        case Phase::idle:
        case Phase::connecting:
            more = false;
            break;
        }
    }
}

bool ChunkConnection::parseHead()
{
    const qsizetype end = m_input.indexOf("\r\n\r\n");
    if (end < 0 || end > maximumHeadBytes) {
        if (m_input.size() > maximumHeadBytes)
            fail(std::make_exception_ptr(tooLargeError()));
        return false;
    }
    const QList<QByteArray> lines = m_input.left(end).split('\n');
    m_input.remove(0, end + 4);

    // "HTTP/1.1 200 OK": the version, a space, three digits, then nothing or a space.
    const QByteArray status = lines.first().trimmed();
    if (status.size() < 12 || !status.startsWith("HTTP/1.") || status[8] != ' '
        || !isDigits(QByteArrayView(status).sliced(9, 3)) || (status.size() > 12 && status[12] != ' ')) {
        fail(std::make_exception_ptr(notHTTPError()));
        return false;
    }
    const bool version11 = status[7] == '1';
    const int code = status.mid(9, 3).toInt();

    std::optional<qint64> length;
    QList<QByteArray> codings;
    QList<QByteArray> connection;
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArray line = lines[index].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(std::make_exception_ptr(notHTTPError()));
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Two lengths that differ leave the end of the answer unknown.
            if (!isDigits(value) || value.size() > 18 || (length && *length != value.toLongLong())) {
                fail(std::make_exception_ptr(notHTTPError()));
                return false;
            }
            length = value.toLongLong();
        } else if (name == "transfer-encoding") {
            codings += tokens(value);
        } else if (name == "connection") {
            connection += tokens(value);
        }
    }

    // An interim answer (100 Continue and the like) comes before the real one.
    if (code >= 100 && code < 200 && code != 101)
        return true;
    if (code < 200) {
        fail(std::make_exception_ptr(notHTTPError()));
        return false;
    }
    m_status = code;
    m_keepAlive = version11 ? !connection.contains("close") : connection.contains("keep-alive");
    if (code == 204 || code == 304) {
        succeed();
        return false;
    }
    if (!codings.isEmpty()) {
        if (codings.last() == "chunked") {
            m_phase = Phase::chunkSize;
        } else {
            m_phase = Phase::bodyToClose;
            m_keepAlive = false;
        }
    } else if (length) {
        if (*length > maximumBodyBytes) {
            fail(std::make_exception_ptr(tooLargeError()));
            return false;
        }
        m_remaining = *length;
        m_phase = Phase::sizedBody;
        if (m_remaining == 0) {
            succeed();
            return false;
        }
    } else {
        m_phase = Phase::bodyToClose;
        m_keepAlive = false;
    }
    return true;
}

void ChunkConnection::takeBody()
{
    const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_input.size()));
    m_answerBody += m_input.left(take);
    m_input.remove(0, take);
    m_remaining -= take;
}

bool ChunkConnection::parseChunks()
{
    if (m_phase == Phase::chunkData) {
        takeBody();
        if (m_remaining > 0)
            return false;
        if (m_input.size() < 2)
            return false;
        if (!m_input.startsWith("\r\n")) {
            fail(std::make_exception_ptr(notHTTPError()));
            return false;
        }
        m_input.remove(0, 2);
        m_phase = Phase::chunkSize;
        return true;
    }

    const qsizetype end = m_input.indexOf("\r\n");
    if (end < 0) {
        if (m_input.size() > maximumHeadBytes)
            fail(std::make_exception_ptr(tooLargeError()));
        return false;
    }
    QByteArray line = m_input.left(end);
    m_input.remove(0, end + 2);

    if (m_phase == Phase::trailer) {
        // Trailer fields are read past; their bytes count against the head's bound.
        m_remaining += end + 2;
        if (m_remaining > maximumHeadBytes) {
            fail(std::make_exception_ptr(tooLargeError()));
            return false;
        }
        if (line.isEmpty()) {
            succeed();
            return false;
        }
        return true;
    }

    // The size in hexadecimal, then any extensions after ";".
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line.truncate(semicolon);
    line = line.trimmed();
    bool number = false;
    const qint64 size = line.size() <= 15 ? line.toLongLong(&number, 16) : -1;
    if (!number || size < 0 || line.startsWith('+') || line.startsWith('-')) {
        fail(std::make_exception_ptr(notHTTPError()));
        return false;
    }
    if (m_answerBody.size() + size > maximumBodyBytes) {
        fail(std::make_exception_ptr(tooLargeError()));
        return false;
    }
    m_remaining = size;
    m_phase = size == 0 ? Phase::trailer : Phase::chunkData;
    return true;
}

void ChunkConnection::reachedEnd()
{
    if (m_phase == Phase::idle)
        return;
    if (m_socket->bytesAvailable() > 0)
        readAnswer();
    if (m_phase == Phase::idle)
        return;
    if (m_phase == Phase::bodyToClose) {
        succeed();
        return;
    }
    // Closed before the answer ended: whatever came of it is no answer.
    fail(std::make_exception_ptr(lostError()));
}

void ChunkConnection::socketFailed()
{
    if (m_phase == Phase::idle) {
        m_broken = true;
        return;
    }
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        reachedEnd();
        return;
    }
    fail(std::make_exception_ptr(socketError(m_socket->error(), m_socket->errorString())));
}

void ChunkConnection::succeed()
{
    KavoNetwork::Answer answer{m_status, std::exchange(m_answerBody, {})};
    // An answer that came before the whole request went out (a refusal), or bytes after it,
    // leave the connection out of step with the next request.
    if (!m_keepAlive || !m_input.isEmpty() || m_socket->bytesToWrite() > 0
        || m_socket->state() != QAbstractSocket::ConnectedState)
        m_broken = true;
    m_phase = Phase::idle;
    m_timeout.stop();
    m_input.clear();
    m_body.clear();
    if (m_broken)
        m_socket->abort();
    // Last: the waiter may resume at once and send the next request on this connection.
    SharedResult<KavoNetwork::Answer> result = m_result;
    result.setValue(std::move(answer));
}

void ChunkConnection::fail(std::exception_ptr error)
{
    if (m_phase == Phase::idle)
        return;
    m_broken = true;
    m_phase = Phase::idle;
    m_timeout.stop();
    m_input.clear();
    m_body.clear();
    m_head.clear();
    m_answerBody.clear();
    m_socket->abort();
    SharedResult<KavoNetwork::Answer> result = m_result;
    result.setError(std::move(error));
}

} // namespace kavo
