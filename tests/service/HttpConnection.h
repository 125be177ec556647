#pragma once

#include "HttpAnswer.h"
#include "HttpRequest.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace kavo::service {

// One client connection of the stand-in: a small HTTP/1.1 responder over a QTcpSocket.
// Requests are taken one at a time (the next is read only after the current one is
// answered), so an answer can be held, stalled mid-body or cut off by closing the socket:
// the faults a long poll and an upload must survive.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the socket.
    explicit HttpConnection(QTcpSocket* socket, QObject* parent = nullptr);

    // Whether the client is still there; a held answer checks this before it is sent.
    bool isOpen() const;
    // Answers the current request and goes on with the next one.
    void answer(const HttpAnswer& answer);
    // Sends the answer's head and the first `bytes` of its body, then closes the socket, or
    // with `stall` keeps it open and sends nothing more (the client's time-out ends it).
    void answerTruncated(const HttpAnswer& answer, qsizetype bytes, bool stall);
    // Ends the connection before the answer's body: the client sees a transport error.
    void drop(const HttpAnswer& answer);

Q_SIGNALS:
    void requestReceived(const kavo::service::HttpRequest& request);
    void closed();

private:
    void readRequests();
    void refuseAndClose(int status, const QString& code);

    QPointer<QTcpSocket> socket_;
    QByteArray buffer_;
    bool answering_ = false; // a request was handed out and waits for its answer
    bool closeAfterAnswer_ = false;
    bool gone_ = false;
};

} // namespace kavo::service
