#include "Kavo/model/DeviceIdentity.h"

#include "Kavo/model/DecodingError.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace kavo {

namespace {

QJsonValue required(const QJsonObject& object, const char* key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.type() != type)
        throw DecodingError(QStringLiteral("The saved device credential lacks a valid \"%1\".").arg(QLatin1String(key)));
    return value;
}

} // namespace

QByteArray DeviceIdentity::toJson() const
{
    const QJsonObject object{
        {QStringLiteral("deviceId"), deviceId},
        {QStringLiteral("accessToken"), accessToken},
        {QStringLiteral("accessExpiresAt"), accessExpiresAt},
        {QStringLiteral("refreshToken"), refreshToken},
        {QStringLiteral("refreshExpiresAt"), refreshExpiresAt},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

DeviceIdentity DeviceIdentity::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("The saved device credential is not a JSON object."));
    return fromJson(document.object());
}

DeviceIdentity DeviceIdentity::fromJson(const QJsonObject& object)
{
    DeviceIdentity identity;
    identity.deviceId = required(object, "deviceId", QJsonValue::String).toString();
    identity.accessToken = required(object, "accessToken", QJsonValue::String).toString();
    identity.accessExpiresAt = required(object, "accessExpiresAt", QJsonValue::Double).toDouble();
    identity.refreshToken = required(object, "refreshToken", QJsonValue::String).toString();
    identity.refreshExpiresAt = required(object, "refreshExpiresAt", QJsonValue::Double).toDouble();
    return identity;
}

} // namespace kavo
