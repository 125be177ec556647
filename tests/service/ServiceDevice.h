#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace kavo::service {

// A device as the stand-in knows it: made when its pairing code is issued, paired when the
// client posts that code. Credentials rotate on every refresh: the old refresh token is
// refused from then on, while an old access token stays good until its own expiry (a
// request built just before a refresh must not fail).
struct ServiceDevice {
    QString deviceId;
    QString pairingCode;
    QString mode = QStringLiteral("desktop"); // the "mode" the pair answer gives
    bool paired = false;
    bool revoked = false;
    QString deviceName;       // from pair
    QString connectionToken;  // "token" of the pair answer; good for disconnect only
    QString accessToken;
    qint64 accessExpiresAt = 0; // ms since 1970
    QString refreshToken;
    qint64 refreshExpiresAt = 0;
    QList<QPair<QString, qint64>> earlierAccessTokens; // rotated out, with their expiry
    int refreshCount = 0;
    bool ready = false;   // between "ready" and "disconnect" (or revoke)
    bool control = false; // "control" of the last "ready"
    QList<QJsonValue> queue;  // the commands not yet handed out, oldest first
    QStringList commandIds;   // every command id handed to this device, as sent
};

} // namespace kavo::service
