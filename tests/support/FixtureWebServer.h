#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <chrono>
#include <optional>

class QTcpSocket;

namespace kavo::test {

// The web fixture's loopback server: serves the pages of tests/fixture-web and collects the
// lines the pages report about themselves (POST /report), so a test can wait for what a click
// or keystroke did in the page. It answers while the caller turns the event loop.
class FixtureWebServer {
public:
    FixtureWebServer();
    ~FixtureWebServer();
    FixtureWebServer(const FixtureWebServer&) = delete;
    FixtureWebServer& operator=(const FixtureWebServer&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choice; false when it cannot.
    bool listen();
    // "http://127.0.0.1:<port>/<page>"
    QString url(const QString& page) const;

    // The report lines so far; mark() is their count, for waiting for what comes after.
    QStringList lines() const { return m_lines; }
    int mark() const { return int(m_lines.size()); }
    // The first line from `since` on that starts with `prefix`, waiting up to `limit`.
    std::optional<QString> waitForLine(const QString& prefix, int since = 0,
                                       std::chrono::milliseconds limit = std::chrono::seconds(5));

    static QString pagesPath();

private:
    void accept();
    void serve(QTcpSocket* socket);
    QByteArray answer(const QByteArray& method, const QByteArray& path, const QByteArray& body);

    QHash<QTcpSocket*, QByteArray> m_pending;
    QStringList m_lines;
    QTcpServer m_server; // last: its connections go first, while the rest is still there
};

} // namespace kavo::test
