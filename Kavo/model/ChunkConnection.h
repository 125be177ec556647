#pragma once

#include "Kavo/model/KavoNetwork.h"
#include "Kavo/platform/task/SharedResult.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <optional>

class QNetworkRequest;
class QTcpSocket;

namespace kavo {

// One HTTP/1.1 connection of Kavo's own, for the upload's chunk requests only. Qt's client
// takes a request body from the calling thread 16 KiB at a time, one round trip between two
// threads per piece, which holds an upload to a third of what the loopback takes; this one
// hands the head and the whole chunk to the socket at once. The connection is kept alive
// from one chunk to the next; every other request stays on Qt's client.
//
// The rules are KavoNetwork's: redirects not followed, certificate errors never ignored,
// no cookies, no credentials of its own, the same errors. A request is sent once: when the
// connection fails after its body may have been taken, the request fails, and the caller
// decides whether to send it again.
class ChunkConnection : public QObject {
public:
    // Bounds of an answer, so that a hostile server cannot make it allocate without end. The
    // service's answers to a chunk are a receipt or an error of a few bytes.
    static constexpr qsizetype maximumHeadBytes = 64 * 1024;
    static constexpr qsizetype maximumBodyBytes = 1024 * 1024;

    // Whether a request to this URL may go this way: only when no proxy applies to it, since
    // only Qt's client speaks to proxies.
    static bool reaches(const QUrl& url);

    // POSTs the body with the URL, headers (in their order) and transfer time-out of a request
    // KavoNetwork::build made, over the kept-alive connection to its origin or a new one.
    // Throws TransportError as KavoNetwork::send does.
    static QCoro::Task<KavoNetwork::Answer> post(QNetworkRequest request, QByteArray body,
                                                  Cancellation cancellation = {});

    ~ChunkConnection() override;

private:
    enum class Phase { idle, connecting, head, sizedBody, chunkSize, chunkData, trailer, bodyToClose };

    explicit ChunkConnection(const QUrl& origin);

    static QByteArray head(const QNetworkRequest& request, qsizetype length);
    bool servesOrigin(const QUrl& url) const;
    bool isReusable() const;

    SharedResult<KavoNetwork::Answer> start(QByteArray head, QByteArray body, std::chrono::milliseconds timeout);
    void sendRequest();
    void readAnswer();
    bool parseHead();
    bool parseChunks();
    // Moves what the input holds of the m_remaining body bytes still to come into the body.
    void takeBody();
    void reachedEnd();
    void progressed();
    void succeed();
    void fail(std::exception_ptr error);
    void socketFailed();

    QUrl m_origin;
    QTcpSocket* m_socket = nullptr;
    QTimer m_timeout;
    bool m_keepAlive = false;
    bool m_broken = false; // the connection cannot carry another request
    quint64 m_exchange = 0; // counts the requests, so that a late cancellation hits only its own

    // The exchange under way.
    Phase m_phase = Phase::idle;
    QByteArray m_head;
    QByteArray m_body;
    QByteArray m_input;
    std::optional<int> m_status;
    qint64 m_remaining = 0;
    QByteArray m_answerBody;
    SharedResult<KavoNetwork::Answer> m_result;
};

} // namespace kavo
