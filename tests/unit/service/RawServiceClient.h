#pragma once

#include "service/ServiceStandIn.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCoro/QCoroNetworkReply>

#include <optional>

namespace kavo::service::test {

// What a request to the stand-in came back with, read as the model's client reads it.
struct RawAnswer {
    int status = 0; // 0: no HTTP answer (dropped, cut off, timed out)
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString code() const { return json().value(QStringLiteral("error")).toString(); }
    bool isJson() const { return !QJsonDocument::fromJson(body).isNull(); }
};

// The requests a client sends, built by hand over QNetworkAccessManager so that each header
// can be left out or changed: real HTTP on 127.0.0.1.
class RawServiceClient {
public:
    explicit RawServiceClient(const ServiceStandIn& service) : service_(service) {}

    struct Options {
        QString token;                 // the bearer, none when empty
        QByteArray contentType = "application/json";
        std::optional<QByteArray> appVersion = QByteArray("dev");
        std::optional<qint64> offset;  // X-Kavo-Offset
        int timeoutMs = 10'000;
    };

    // POST <origin>/local-browser/<path> with the JSON body (or raw bytes).
    RawAnswer post(const QString& path, const QJsonObject& body, const Options& options)
    {
        return send("POST", QStringLiteral("/local-browser/") + path,
                    QJsonDocument(body).toJson(QJsonDocument::Compact), options);
    }
    RawAnswer post(const QString& path, const QJsonObject& body, const QString& token = {})
    {
        Options options;
        options.token = token;
        return post(path, body, options);
    }
    RawAnswer chunk(const QString& captureId, const QByteArray& bytes, qint64 offset, const QString& token)
    {
        Options options;
        options.token = token;
        options.contentType = "application/octet-stream";
        options.offset = offset;
        return send("POST", QStringLiteral("/local-browser/desktop-upload/%1/chunk").arg(captureId), bytes, options);
    }
    // A plain GET of any path of the origin, without the client's headers.
    RawAnswer get(const QString& path)
    {
        Options options;
        options.contentType.clear();
        options.appVersion.reset();
        return send("GET", path, {}, options);
    }

    // The request exactly as given; the path starts with "/".
    RawAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const Options& options)
    {
        return kavo::test::runTask(sendAsync(method, path, body, options));
    }

    // The same, awaitable, for requests that stay open while the test does something else.
    QCoro::Task<RawAnswer> sendAsync(QByteArray method, QString path, QByteArray body, Options options)
    {
        QNetworkRequest request(QUrl(service_.origin() + path));
        request.setTransferTimeout(options.timeoutMs);
        // The model's client never follows a redirect either.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!options.contentType.isEmpty())
            request.setRawHeader("Content-Type", options.contentType);
        if (options.offset)
            request.setRawHeader("X-Kavo-Offset", QByteArray::number(*options.offset));
        if (!options.token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + options.token.toUtf8());
        if (options.appVersion)
            request.setRawHeader("X-Kavo-App-Version", *options.appVersion);
        std::unique_ptr<QNetworkReply> reply(method == "GET" ? network_.get(request)
                                                             : network_.sendCustomRequest(request, method, body));
        co_await reply.get();
        RawAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->isOpen())
            answer.body = reply->readAll();
        answer.error = reply->error();
        // A reply cut short is no answer, whatever status line came first.
        if (answer.error != QNetworkReply::NoError && answer.error < QNetworkReply::ContentAccessDenied)
            answer.status = 0;
        co_return answer;
    }

private:
    const ServiceStandIn& service_;
    QNetworkAccessManager network_;
};

} // namespace kavo::service::test
