#include "ServiceControl.h"

#include "HttpConnection.h"
#include "ServiceStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

namespace kavo::service {

namespace {
const QString controlPrefix = QStringLiteral("/control/");

QJsonArray repliesJson(const QList<CommandReply>& replies)
{
    QJsonArray array;
    for (const CommandReply& reply : replies)
        array.append(reply.body);
    return array;
}

QJsonObject requestJson(const LoggedRequest& request)
{
    QJsonArray headers;
    for (const auto& [name, value] : request.headers)
        headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    QJsonObject object{{QStringLiteral("method"), QString::fromLatin1(request.method)},
                       {QStringLiteral("path"), request.path},
                       {QStringLiteral("headers"), headers},
                       {QStringLiteral("status"), request.status},
                       {QStringLiteral("bytes"), double(request.body.size())}};
    if (request.header("Content-Type") == "application/json")
        object.insert(QStringLiteral("body"), QString::fromUtf8(request.body));
    return object;
}

ScriptedAnswer scriptFrom(const QJsonObject& body)
{
    ScriptedAnswer answer;
    if (body.contains(QStringLiteral("status")))
        answer.status = body.value(QStringLiteral("status")).toInt();
    answer.serviceCode = body.value(QStringLiteral("code")).toString();
    if (body.value(QStringLiteral("body")).isString())
        answer.body = body.value(QStringLiteral("body")).toString().toUtf8();
    answer.delay = std::chrono::milliseconds(body.value(QStringLiteral("delayMs")).toInteger());
    answer.dropConnection = body.value(QStringLiteral("drop")).toBool();
    if (body.contains(QStringLiteral("truncateAt")))
        answer.truncateAt = body.value(QStringLiteral("truncateAt")).toInteger();
    answer.stall = body.value(QStringLiteral("stall")).toBool();
    if (body.value(QStringLiteral("carryOut")).isBool())
        answer.carryOut = body.value(QStringLiteral("carryOut")).toBool();
    answer.times = body.value(QStringLiteral("times")).toInt(1);
    return answer;
}
} // namespace

ServiceControl::ServiceControl(ServiceStandIn& service) : service_(service) {}

bool ServiceControl::handles(const QString& path)
{
    return path.startsWith(controlPrefix);
}

void ServiceControl::handle(HttpConnection* connection, const HttpRequest& request)
{
    const QString route = request.path.mid(controlPrefix.size());
    const QStringList parts = route.split(QLatin1Char('/'));
    const QJsonObject body = request.json();
    const bool post = request.method == "POST";
    const bool get = request.method == "GET";
    const auto reply = [connection](const QJsonObject& object) { connection->answer(HttpAnswer::json(object)); };

    if (post && route == QLatin1String("pairing-code")) {
        const PairingCode code = service_.issuePairingCode(body.value(QStringLiteral("mode")).toString(QStringLiteral("desktop")));
        reply({{QStringLiteral("code"), code.code},
               {QStringLiteral("deviceId"), code.deviceId},
               {QStringLiteral("setupLink"), code.setupLink}});
        return;
    }
    if (post && route == QLatin1String("commands")) {
        const QString deviceId = body.value(QStringLiteral("deviceId")).toString();
        if (body.contains(QStringLiteral("raw"))) {
            service_.enqueueRaw(body.value(QStringLiteral("raw")), deviceId);
            reply({});
            return;
        }
        if (!body.value(QStringLiteral("method")).isString()) {
            connection->answer(HttpAnswer::refusal(400, QStringLiteral("invalid_request"),
                                                   QStringLiteral("{\"method\": string, \"args\"?: array}")));
            return;
        }
        const QString id = service_.enqueue(body.value(QStringLiteral("method")).toString(),
                                            body.value(QStringLiteral("args")).toArray(), deviceId,
                                            body.value(QStringLiteral("id")).toString());
        reply({{QStringLiteral("id"), id}});
        return;
    }
    if (get && parts.size() == 2 && parts[0] == QLatin1String("results")) {
        const int waitMs = QUrlQuery(request.query).queryItemValue(QStringLiteral("waitMs")).toInt();
        awaitReplies(connection, parts[1], waitMs);
        return;
    }
    if (get && route == QLatin1String("requests")) {
        QJsonArray requests;
        for (const LoggedRequest& logged : service_.requests())
            requests.append(requestJson(logged));
        reply({{QStringLiteral("requests"), requests}});
        return;
    }
    if (post && route == QLatin1String("requests/clear")) {
        service_.clearRequests();
        reply({});
        return;
    }
    if (post && route == QLatin1String("script")) {
        if (!body.value(QStringLiteral("path")).isString()) {
            connection->answer(HttpAnswer::refusal(400, QStringLiteral("invalid_request"),
                                                   QStringLiteral("{\"path\": string, ...}")));
            return;
        }
        service_.script(body.value(QStringLiteral("path")).toString(), scriptFrom(body));
        reply({});
        return;
    }
    if (post && route == QLatin1String("script/clear")) {
        service_.clearScripts();
        reply({});
        return;
    }
    if (post && route == QLatin1String("settings")) {
        if (body.contains(QStringLiteral("pollHoldMs")))
            service_.setPollHold(std::chrono::milliseconds(body.value(QStringLiteral("pollHoldMs")).toInteger()));
        if (body.contains(QStringLiteral("accessLifetimeMs")) || body.contains(QStringLiteral("refreshLifetimeMs")))
            service_.setCredentialLifetimes(
                std::chrono::milliseconds(body.value(QStringLiteral("accessLifetimeMs")).toInteger(3'600'000)),
                std::chrono::milliseconds(body.value(QStringLiteral("refreshLifetimeMs")).toInteger(2'592'000'000)));
        if (body.contains(QStringLiteral("latestVersion")))
            service_.setVersions(body.value(QStringLiteral("latestVersion")).toString(),
                                 body.value(QStringLiteral("minimumVersion")).toString());
        if (body.contains(QStringLiteral("captureMs"))) {
            const QJsonValue limit = body.value(QStringLiteral("captureMs"));
            service_.setRecordingLimit(limit.isNull() ? std::nullopt : std::optional<qint64>(limit.toInteger()));
        }
        reply({});
        return;
    }
    if (post && parts.size() == 3 && parts[0] == QLatin1String("devices") && parts[2] == QLatin1String("expire")) {
        service_.expireCredentials(parts[1], body.value(QStringLiteral("refreshToo")).toBool());
        reply({});
        return;
    }
    if (get && parts.size() == 2 && parts[0] == QLatin1String("uploads")) {
        const auto upload = service_.upload(parts[1]);
        if (!upload) {
            connection->answer(HttpAnswer::refusal(404, QStringLiteral("upload_unknown")));
            return;
        }
        reply({{QStringLiteral("bytes"), double(upload->bytes)},
               {QStringLiteral("sha256"), upload->sha256},
               {QStringLiteral("received"), double(upload->received.size())},
               {QStringLiteral("completed"), upload->completed},
               {QStringLiteral("published"), upload->published}});
        return;
    }
    if (get && route == QLatin1String("reports")) {
        QJsonArray reports;
        for (const FailureReport& report : service_.failureReports()) {
            reports.append(QJsonObject{{QStringLiteral("deviceId"), report.deviceId},
                                       {QStringLiteral("event"), report.event},
                                       {QStringLiteral("code"), report.code},
                                       {QStringLiteral("appVersion"), report.appVersion}});
        }
        reply({{QStringLiteral("reports"), reports}});
        return;
    }
    connection->answer(HttpAnswer::refusal(404, QStringLiteral("unknown_path"), request.path));
}

// Answers {"replies": [...]} at once when there are replies or no wait was asked for, else
// when the first reply comes or the wait ends.
void ServiceControl::awaitReplies(HttpConnection* connection, const QString& commandId, int waitMs)
{
    const auto answer = [this, commandId](HttpConnection* to) {
        to->answer(HttpAnswer::json({{QStringLiteral("replies"), repliesJson(service_.replies(commandId))}}));
    };
    if (waitMs <= 0 || !service_.replies(commandId).isEmpty()) {
        answer(connection);
        return;
    }
    auto* waiter = new QTimer(connection);
    waiter->setSingleShot(true);
    const QPointer<HttpConnection> target(connection);
    const auto done = [waiter, target, answer] {
        if (target)
            answer(target);
        waiter->deleteLater();
    };
    connect(waiter, &QTimer::timeout, waiter, done);
    connect(&service_, &ServiceStandIn::replyReceived, waiter, [waiter, done, commandId](const CommandReply& reply) {
        if (reply.commandId == commandId && waiter->isActive()) {
            waiter->stop();
            done();
        }
    });
    waiter->start(waitMs);
}

} // namespace kavo::service
