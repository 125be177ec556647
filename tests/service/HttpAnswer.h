#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kavo::service {

// The answer to one request. Every answer the stand-in makes itself carries a JSON body,
// since the client counts an empty or non-JSON 200 body as a failure.
struct HttpAnswer {
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";

    static HttpAnswer json(const QJsonObject& object, int status = 200);
    // A refusal: {"error": code, "message": text}, so client faults show up in tests.
    static HttpAnswer refusal(int status, const QString& code, const QString& message = {});

    // The whole answer on the wire, with Content-Length.
    QByteArray serialised() const;
};

} // namespace kavo::service
