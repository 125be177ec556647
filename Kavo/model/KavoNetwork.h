#pragma once

#include "Kavo/platform/task/Cancellation.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace kavo {

// The one HTTP client of the service requests: no cookies, no cache, no credentials of its
// own, redirects never followed (a 3xx is an answer like any other), certificate errors
// never ignored. Lives on the GUI thread for the whole process. It sends through Qt's client,
// except the upload's chunks, which go whole through a ChunkConnection under the same rules.
class KavoNetwork {
public:
    static constexpr std::chrono::seconds requestTimeout{30};
    static constexpr std::chrono::seconds fileTimeout{120};

    // One request as the model built it: the origin and token of that moment, so a request
    // under way keeps the credential it was built with.
    struct Request {
        QUrl endpoint;
        std::optional<QString> token;
        QString path; // without a leading "/": "poll", "result/<id>"
        QJsonObject body;
        std::optional<QString> file;
        std::optional<QByteArray> chunk;
        std::optional<qint64> offset;
        // Absent: requestTimeout, or fileTimeout for a whole file. Tests shorten it.
        std::optional<std::chrono::milliseconds> timeout;
    };

    // What came back: the status when the answer was HTTP at all, and the body.
    struct Answer {
        std::optional<int> status;
        QByteArray body;
    };

    static QNetworkAccessManager& manager();

    // <origin>/local-browser/<path>, one "/" after the origin whether or not it ends in one.
    static QUrl url(const QUrl& endpoint, const QString& path);

    // The HTTP request of a service request: URL, headers in their order, rules, time-out.
    static QNetworkRequest build(const Request& request);

    // POSTs the request. When no answer came, throws a TransportError: "cancelled" when the
    // cancellation cut it short, "timed out" after the transfer time-out without data, and the
    // URL-style code of the failure otherwise.
    static QCoro::Task<Answer> send(Request request, Cancellation cancellation = {});

    // A plain GET with neither credentials nor version header, under the same rules.
    static QCoro::Task<Answer> get(QUrl url, Cancellation cancellation = {});

private:
    static void applyRules(QNetworkRequest& request, std::chrono::milliseconds timeout);
};

} // namespace kavo
