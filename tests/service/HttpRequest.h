#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace kavo::service {

// One HTTP/1.1 request as it arrived: the headers in the order the client sent them.
struct HttpRequest {
    QByteArray method;
    QString path;  // the target without its query, percent-decoding left to the routes
    QString query; // the text after "?", empty when none
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (names compare case-insensitively), or a null array.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // The body as a JSON object; an empty object when it is not one.
    QJsonObject json() const;
};

} // namespace kavo::service
