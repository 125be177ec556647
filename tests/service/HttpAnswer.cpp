#include "HttpAnswer.h"

#include <QJsonDocument>

namespace kavo::service {

namespace {
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}
} // namespace

HttpAnswer HttpAnswer::json(const QJsonObject& object, int status)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json"};
}

HttpAnswer HttpAnswer::refusal(int status, const QString& code, const QString& message)
{
    QJsonObject object{{QStringLiteral("error"), code}};
    if (!message.isEmpty())
        object.insert(QStringLiteral("message"), message);
    return json(object, status);
}

QByteArray HttpAnswer::serialised() const
{
    QByteArray wire = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!contentType.isEmpty())
        wire += "Content-Type: " + contentType + "\r\n";
    // A redirect names a place, as a real one would; the client must not follow it.
    if (status >= 300 && status < 400)
        wire += "Location: /\r\n";
    wire += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    wire += "Cache-Control: no-store\r\n\r\n";
    wire += body;
    return wire;
}

} // namespace kavo::service
