#include "Kavo/model/KavoNetwork.h"

#include "Kavo/model/ChunkConnection.h"

#include "Kavo/platform/AppInfo.h"
#include "Kavo/platform/task/SharedResult.h"
#include "Kavo/platform/TransportError.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <atomic>
#include <memory>

namespace kavo {

namespace {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, DeleteLater>;

// A request body that can be read once. Qt's HTTP layer sends a request again by itself
// when the connection closes before any answer; a body that cannot be rewound turns that
// into a failure of this request, so a request reaches the service at most once, and a
// caller that wants a retry makes it.
class OnceBody final : public QIODevice {
public:
    OnceBody(std::unique_ptr<QIODevice> source, QObject* parent) : QIODevice(parent), m_source(std::move(source))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_source->bytesAvailable() + QIODevice::bytesAvailable(); }
    qint64 size() const override { return m_source->size(); }
    // Refused without the base class's warning: it is how Qt learns that it cannot resend.
    bool seek(qint64) override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 read = m_source->read(data, maxSize);
        return read == 0 && m_source->atEnd() ? -1 : read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QIODevice> m_source;
};

// A failure of the transport itself, as opposed to an HTTP answer that Qt reports as an
// error (404 and the like), which carries a status and is read as an answer.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
           || error == QNetworkReply::ContentReSendError;
}

TransportError transportError(QNetworkReply::NetworkError error, const QString& text)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
    case QNetworkReply::TimeoutError:
        return TransportError(TransportError::timedOut, QStringLiteral("The request timed out."));
    case QNetworkReply::HostNotFoundError:
        return TransportError(TransportError::cannotFindHost, text);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return TransportError(TransportError::cannotConnectToHost, text);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
        return TransportError(TransportError::networkConnectionLost, text);
    case QNetworkReply::SslHandshakeFailedError:
        return TransportError(TransportError::secureConnectionFailed, text);
    case QNetworkReply::ContentReSendError: // the connection closed before any answer
        return TransportError(TransportError::networkConnectionLost, text);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return TransportError(TransportError::notConnectedToInternet, text);
    default:
        return TransportError(TransportError::unknown, text);
    }
}

TransportError cancelledError()
{
    return TransportError(TransportError::cancelled, QStringLiteral("The request was cancelled."));
}

// Waits for the reply and sorts out what came back. Our own cancellation aborts the reply
// and is told apart from the transfer time-out, which aborts it the same way.
QCoro::Task<KavoNetwork::Answer> await(ReplyPointer reply, Cancellation cancellation)
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const QPointer<QNetworkReply> target(reply.get());
    // The listener may run on any thread: it only posts the abort to the manager's thread.
    const auto listener = cancellation.addListener([cancelled, target] {
        cancelled->store(true);
        QMetaObject::invokeMethod(
            &KavoNetwork::manager(), [target] { if (target) target->abort(); }, Qt::QueuedConnection);
    });
    if (!reply->isFinished()) {
        SharedResult<void> finished;
        QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(),
                         [finished]() mutable { finished.setValue(); });
        co_await finished.wait();
    }
    cancellation.removeListener(listener);

    if (cancelled->load())
        throw cancelledError();
    if (isTransportFailure(reply->error()))
        throw transportError(reply->error(), reply->errorString());
    KavoNetwork::Answer answer;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        answer.status = status.toInt();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace

QNetworkAccessManager& KavoNetwork::manager()
{
    // Made once and never destroyed: replies still awaited at exit keep pointing at it.
    static QNetworkAccessManager* const manager = [] {
        auto* made = new QNetworkAccessManager;
        made->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        made->setStrictTransportSecurityEnabled(false);
        // No slot answers authenticationRequired or sslErrors: a challenge stays a 401 and a
        // certificate error fails the request.
        return made;
    }();
    return *manager;
}

QUrl KavoNetwork::url(const QUrl& endpoint, const QString& path)
{
    QUrl url = endpoint;
    QString base = endpoint.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/local-browser/") + path);
    return url;
}

void KavoNetwork::applyRules(QNetworkRequest& request, std::chrono::milliseconds timeout)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(int(timeout.count()));
}

QNetworkRequest KavoNetwork::build(const Request& request)
{
    const bool octets = request.file || request.chunk;
    QNetworkRequest http(url(request.endpoint, request.path));
    http.setRawHeader("Content-Type", octets ? "application/octet-stream" : "application/json");
    if (request.offset)
        http.setRawHeader("X-Kavo-Offset", QByteArray::number(*request.offset));
    if (request.token)
        http.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());
    http.setRawHeader("X-Kavo-App-Version", AppInfo::shortVersion().toUtf8());
    const bool wholeFile = request.file && !request.chunk;
    applyRules(http, request.timeout.value_or(wholeFile ? fileTimeout : requestTimeout));
    return http;
}

QCoro::Task<KavoNetwork::Answer> KavoNetwork::send(Request request, Cancellation cancellation)
{
    if (cancellation.isCancelled())
        throw cancelledError();
    QNetworkRequest http = build(request);
    // A chunk goes through Kavo's own connection, which sends it whole instead of 16 KiB at a
    // time. Not through a proxy: only Qt's client speaks to proxies, so with one the chunk
    // takes the path of every other request.
    if (request.chunk && ChunkConnection::reaches(http.url()))
        co_return co_await ChunkConnection::post(std::move(http), *request.chunk, std::move(cancellation));
    std::unique_ptr<QIODevice> source;
    if (request.chunk) {
        source = std::make_unique<QBuffer>();
        static_cast<QBuffer&>(*source).setData(*request.chunk);
    } else if (request.file) {
        source = std::make_unique<QFile>(*request.file);
    } else {
        source = std::make_unique<QBuffer>();
        static_cast<QBuffer&>(*source).setData(QJsonDocument(request.body).toJson(QJsonDocument::Compact));
    }
    if (!source->open(QIODevice::ReadOnly))
        throw TransportError(-1100, QStringLiteral("The file to send could not be read."));
    // Not buffered, so that Qt cannot send it twice; the length goes ahead of the body.
    http.setHeader(QNetworkRequest::ContentLengthHeader, source->size());
    http.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* body = new OnceBody(std::move(source), nullptr);
    ReplyPointer reply(manager().post(http, body));
    body->setParent(reply.get());
    co_return co_await await(std::move(reply), cancellation);
}

QCoro::Task<KavoNetwork::Answer> KavoNetwork::get(QUrl url, Cancellation cancellation)
{
    if (cancellation.isCancelled())
        throw cancelledError();
    QNetworkRequest http(url);
    applyRules(http, requestTimeout);
    co_return co_await await(ReplyPointer(manager().get(http)), cancellation);
}

} // namespace kavo
