#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace kavo::service {

// One reply posted to result/<id>: a success {"value", "meta"} or an error {"error"}.
struct CommandReply {
    QString commandId;
    QJsonObject body;

    bool isError() const { return body.contains(QStringLiteral("error")); }
    QString error() const { return body.value(QStringLiteral("error")).toString(); }
    QJsonValue value() const { return body.value(QStringLiteral("value")); }
    QJsonObject meta() const { return body.value(QStringLiteral("meta")).toObject(); }
};

} // namespace kavo::service
