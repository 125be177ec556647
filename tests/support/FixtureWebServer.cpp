#include "support/FixtureWebServer.h"

#include "support/RunTask.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>

namespace kavo::test {

namespace {

QByteArray response(const QByteArray& status, const QByteArray& type, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

QByteArray typeOf(const QString& name)
{
    if (name.endsWith(u".html"))
        return "text/html; charset=utf-8";
    if (name.endsWith(u".js"))
        return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

} // namespace

FixtureWebServer::FixtureWebServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

FixtureWebServer::~FixtureWebServer()
{
    m_server.close();
    // The connections still open go without telling this object.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>()) {
        socket->disconnect();
        socket->abort();
        delete socket;
    }
}

QString FixtureWebServer::pagesPath() { return QStringLiteral(KAVO_SOURCE_DIR "/tests/fixture-web"); }

bool FixtureWebServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString FixtureWebServer::url(const QString& page) const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()) + page;
}

std::optional<QString> FixtureWebServer::waitForLine(const QString& prefix, int since, std::chrono::milliseconds limit)
{
    std::optional<QString> found;
    spinUntil(
        [&] {
            for (qsizetype i = since; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    found = m_lines[i];
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

void FixtureWebServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void FixtureWebServer::serve(QTcpSocket* socket)
{
    QByteArray& pending = m_pending[socket];
    pending += socket->readAll();
    const qsizetype headerEnd = pending.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    const QByteArray head = pending.left(headerEnd);
    static const QRegularExpression length(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
    const auto match = length.match(QString::fromLatin1(head));
    const qsizetype bodyLength = match.hasMatch() ? match.captured(1).toLongLong() : 0;
    if (pending.size() < headerEnd + 4 + bodyLength)
        return;
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray body = pending.mid(headerEnd + 4, bodyLength);
    m_pending.remove(socket);
    socket->write(request.size() >= 2 ? answer(request[0], request[1], body)
                                      : response("400 Bad Request", "text/plain", {}));
    socket->disconnectFromHost();
}

QByteArray FixtureWebServer::answer(const QByteArray& method, const QByteArray& path, const QByteArray& body)
{
    if (method == "POST" && path == "/report") {
        m_lines.append(QString::fromUtf8(body));
        return response("204 No Content", "text/plain", {});
    }
    // Only the fixture's own files, by a plain name: no folders, no way out of them.
    const QString name = QString::fromUtf8(path).section(u'?', 0, 0).mid(1);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+\\.(html|js)$"));
    QFile file(pagesPath() + u'/' + name);
    if (method != "GET" || !plain.match(name).hasMatch() || !file.open(QIODevice::ReadOnly))
        return response("404 Not Found", "text/plain", "not found");
    return response("200 OK", typeOf(name), file.readAll());
}

} // namespace kavo::test
