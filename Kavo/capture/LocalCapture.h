#pragma once

#include "Kavo/capture/CaptureLayers.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavo {

// The manifest of one recording in the local library: what the application knows about it.
// Its JSON form has the field names as keys; absent optionals are left out.
struct LocalCapture {
    enum class Stage {
        recording,   // the capture stream is running
        finalizing,  // being stopped and validated
        saved,       // a valid local video, not uploaded; may be uploaded again
        uploading,   // an upload is under way
        uploaded,    // uploaded; the local copy is subject to retention
        interrupted, // recording or finalizing never completed
    };

    QUuid id;
    QDateTime createdAt;
    Stage stage = Stage::recording;
    std::optional<qint64> durationMs;
    int width = 0;
    int height = 0;
    std::optional<QString> serverOrigin;
    std::optional<QString> deviceId;
    std::optional<CaptureLayers> layers;

    // "Kavo-<UUID>.mp4", the video's file name.
    QString fileName() const;

    // Whether this recording may be uploaded again to this service origin from this device.
    bool canRetry(const QString& server, const std::optional<QString>& device) const;

    // Compact JSON: "id" the upper-case UUID, "createdAt" seconds since 2001-01-01 UTC.
    QByteArray toJson() const;
    // Nothing when the bytes are not a valid manifest: a required key missing, a value of the
    // wrong type, an integer field that is not an integral number, a stage that is not one of
    // the six, or an id that is not a 36-character UUID.
    static std::optional<LocalCapture> fromJson(const QByteArray& json);

    static QString rawValue(Stage stage);
    static std::optional<Stage> stageFromRawValue(const QString& raw);

    // The canonical 36-character UUID text in upper case (file names and manifests) and in
    // lower case (toward the service).
    static QString upperText(const QUuid& id);
    static QString lowerText(const QUuid& id);
    // Parses only the canonical 8-4-4-4-12 hexadecimal form, either case, without braces.
    static std::optional<QUuid> parseId(const QString& text);

    // The reference date of createdAt: 2001-01-01 00:00:00 UTC.
    static QDateTime referenceDate();

    bool operator==(const LocalCapture&) const = default;
};

} // namespace kavo
