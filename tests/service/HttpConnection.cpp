#include "HttpConnection.h"

#include <QTimer>

namespace kavo::service {

namespace {
constexpr qsizetype maximumHeadBytes = 64 * 1024;
// A chunk is at most 4 MiB; the margin lets the routes refuse an oversized one themselves.
constexpr qsizetype maximumBodyBytes = 8 * 1024 * 1024;
} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent), socket_(socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (gone_)
            return;
        gone_ = true;
        Q_EMIT closed();
        deleteLater();
    });
    // Bytes may have come with the connection already.
    QTimer::singleShot(0, this, &HttpConnection::readRequests);
}

bool HttpConnection::isOpen() const
{
    return !gone_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::answer(const HttpAnswer& answer)
{
    if (!isOpen())
        return;
    socket_->write(answer.serialised());
    answering_ = false;
    if (closeAfterAnswer_) {
        socket_->disconnectFromHost();
        return;
    }
    QTimer::singleShot(0, this, &HttpConnection::readRequests);
}

void HttpConnection::answerTruncated(const HttpAnswer& answer, qsizetype bytes, bool stall)
{
    if (!isOpen())
        return;
    const QByteArray wire = answer.serialised();
    const qsizetype head = wire.size() - answer.body.size();
    socket_->write(wire.left(head + qBound<qsizetype>(0, bytes, answer.body.size() - 1)));
    // A stalled answer keeps `answering_`, so nothing more is read or sent on this socket.
    if (!stall)
        socket_->disconnectFromHost();
}

void HttpConnection::drop(const HttpAnswer& answer)
{
    // The head goes out, then the connection ends before the body: a connection lost
    // mid-answer. A connection closed before any byte is not enough, since Qt's client
    // sends such a request again, a varying number of times, and the fault never shows.
    answerTruncated(answer, 0, false);
}

void HttpConnection::refuseAndClose(int status, const QString& code)
{
    closeAfterAnswer_ = true;
    answering_ = true;
    answer(HttpAnswer::refusal(status, code));
}

void HttpConnection::readRequests()
{
    if (!isOpen() || answering_)
        return;
    buffer_ += socket_->readAll();
    const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer_.size() > maximumHeadBytes)
            refuseAndClose(431, QStringLiteral("headers_too_large"));
        return;
    }
    const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        refuseAndClose(400, QStringLiteral("malformed_request"));
        return;
    }
    HttpRequest request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            refuseAndClose(400, QStringLiteral("malformed_header"));
            return;
        }
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (request.header("Transfer-Encoding").size() > 0) {
        refuseAndClose(411, QStringLiteral("content_length_required"));
        return;
    }
    qsizetype length = 0;
    if (request.hasHeader("Content-Length")) {
        bool number = false;
        length = request.header("Content-Length").toLongLong(&number);
        if (!number || length < 0) {
            refuseAndClose(400, QStringLiteral("malformed_content_length"));
            return;
        }
        if (length > maximumBodyBytes) {
            refuseAndClose(413, QStringLiteral("body_too_large"));
            return;
        }
    }
    const qsizetype bodyStart = headEnd + 4;
    if (buffer_.size() < bodyStart + length)
        return;
    request.body = buffer_.mid(bodyStart, length);
    buffer_.remove(0, bodyStart + length);
    closeAfterAnswer_ = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    answering_ = true;
    Q_EMIT requestReceived(request);
}

} // namespace kavo::service
