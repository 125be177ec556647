#include "Kavo/model/Studio.h"

#include "Kavo/capture/KavoError.h"
#include "Kavo/capture/KavoHTTPError.h"
#include "Kavo/model/DecodingError.h"
#include "Kavo/platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

namespace kavo {

namespace {

// Any JSON text, scalars at the top level included (Qt's parser takes only objects and
// arrays there): wrapped as the one element of an array.
std::optional<QJsonValue> parseJson(const QByteArray& body, QString* failure = nullptr)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        if (failure)
            *failure = error.error != QJsonParseError::NoError ? error.errorString()
                                                               : QStringLiteral("no value");
        return std::nullopt;
    }
    return document.array().first();
}

// The scheme as typed: the URL parser would lower-case it.
QString rawScheme(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : text.left(colon);
}

// The host as typed, between "//" (after any user part) and the port or the path.
QString rawHost(const QString& text)
{
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return {};
    QString authority = text.mid(start + 3);
    const qsizetype end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(QLatin1Char('[')))
        return authority.left(authority.indexOf(QLatin1Char(']')) + 1);
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    return colon < 0 ? authority : authority.left(colon);
}

} // namespace

QCoro::Task<QJsonObject> Studio::post(QString path, QJsonObject body, std::optional<QString> file,
                                      std::optional<QByteArray> chunk, std::optional<qint64> offset,
                                      Cancellation cancellation)
{
    if (!endpoint)
        throw KavoError(QStringLiteral("Not connected"));
    KavoNetwork::Request request{*endpoint, token, std::move(path), std::move(body), std::move(file), std::move(chunk), offset, {}};
    const KavoNetwork::Answer answer = co_await KavoNetwork::send(std::move(request), std::move(cancellation));
    co_return read(answer);
}

QJsonObject Studio::read(const KavoNetwork::Answer& answer)
{
    if (!answer.status)
        throw KavoHTTPError(0);
    if (*answer.status == 200) {
        QString failure;
        const auto value = parseJson(answer.body, &failure);
        if (!value)
            throw DecodingError(QStringLiteral("The service's answer is not JSON: %1.").arg(failure));
        return value->toObject(); // any other JSON value is an empty object
    }
    const QJsonObject object = parseJson(answer.body).value_or(QJsonValue()).toObject();
    std::optional<QString> code;
    if (const QJsonValue error = object.value(QLatin1String("error")); error.isString())
        code = error.toString();
    if (*answer.status == 426) {
        const QJsonValue latest = object.value(QLatin1String("latestAppVersion"));
        const QJsonValue minimum = object.value(QLatin1String("minimumAppVersion"));
        setUpdate(UpdateDecision::required(latest.isString()    ? latest.toString()
                                           : minimum.isString() ? minimum.toString()
                                                                : QStringLiteral("a newer version")));
    }
    throw KavoHTTPError(*answer.status, code);
}

QUrl Studio::validatedEndpoint() const
{
    const KavoError refused(QStringLiteral("Use an HTTPS server, or localhost for development."));
    const QUrl url(m_server, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw refused;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment()
        || m_server.contains(QLatin1Char('@')))
        throw refused;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        throw refused;
    // A host is required: "https:" alone parses as an absolute URL too.
    const QString scheme = rawScheme(m_server);
    const QString host = rawHost(m_server);
    if (url.host().isEmpty() || host.isEmpty())
        throw refused;
    if (scheme == QLatin1String("https"))
        return url;
    if (scheme == QLatin1String("http") && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost")))
        return url;
    throw refused;
}

QUrl Studio::consoleURL(const QString& view) const
{
    QString base;
    if (const auto configured = UserDefaults::stringValue(*UserDefaults::store(), QStringLiteral("consoleURL"))) {
        base = *configured;
    } else {
        const QUrl server(m_server);
        const bool ownService = !server.isValid() || server.host().isEmpty()
                                || server.host() == QUrl(defaultServer).host();
        base = ownService ? webConsoleOrigin : m_server;
    }
    while (base.startsWith(QLatin1Char('/')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl link(base + QStringLiteral("/#") + view, QUrl::StrictMode);
    if (link.isValid() && !link.isRelative())
        return link;
    return QUrl(webConsoleOrigin + QStringLiteral("/#") + view);
}

} // namespace kavo
