#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kavo {

// The computer's credential with one service origin, as the service issues it. The two
// tokens are secrets: they live in memory, in the credential store and in requests to the
// service only, never in a log, a status line, the journal or the support bundle.
struct DeviceIdentity {
    QString deviceId;
    QString accessToken;
    double accessExpiresAt = 0; // milliseconds since 1970 (UTC)
    QString refreshToken;
    double refreshExpiresAt = 0; // as received; never read

    // Compact JSON with the field names as keys.
    QByteArray toJson() const;
    // All five keys are required with their types (integers count as numbers); unknown keys
    // are ignored, so a whole service reply decodes. Throws DecodingError otherwise.
    static DeviceIdentity fromJson(const QByteArray& json);
    static DeviceIdentity fromJson(const QJsonObject& object);

    bool operator==(const DeviceIdentity&) const = default;
};

} // namespace kavo
