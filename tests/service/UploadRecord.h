#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace kavo::service {

// What the stand-in holds of one capture's upload.
struct UploadRecord {
    QString captureId;
    qint64 bytes = 0;    // announced by begin
    QString sha256;      // announced by begin
    QJsonObject media;   // announced by begin
    QByteArray received; // the bytes accepted so far, from offset 0
    bool completed = false;
    bool published = false;
};

} // namespace kavo::service
