#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

namespace kavo::test {

// Answers every request on 127.0.0.1 with the same raw bytes and closes the connection. For
// the answers the service stand-in cannot give: one that is not HTTP at all, and a redirect
// with its Location header.
class ScriptedResponder : public QObject {
public:
    // atOnce: answer as soon as a client connects, without waiting for its request (a
    // client that speaks TLS first gets plain bytes back).
    explicit ScriptedResponder(QByteArray answer, bool atOnce = false) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this, atOnce] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                ++m_connections;
                if (atOnce) {
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                    continue;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n") || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    ++m_requests;
                    socket->write(m_answer);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requests() const { return m_requests; }
    int connections() const { return m_connections; }
    const QByteArray& received() const { return m_received; }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    QByteArray m_received;
    int m_requests = 0;
    int m_connections = 0;
};

} // namespace kavo::test
