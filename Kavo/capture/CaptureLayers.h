#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace kavo {

// The overlay timeline of a window recording: where the shared application's windows and
// pop-ups were inside the recorded region, as fractions of that region, sampled whenever the
// set of rectangles changed. It travels in the manifest and in the upload's begin request.
struct CaptureLayers {
    static constexpr int maximumSamples = 2000;

    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
        double radius = 0;
        QString kind; // "window" or "popup"

        bool operator==(const Rect&) const = default;
    };

    struct Sample {
        qint64 atMs = 0; // since the recording's first frame
        QList<Rect> rects; // back-most first

        bool operator==(const Sample&) const = default;
    };

    QList<Sample> samples;

    // The JSON form: {"samples": [{"atMs", "rects": [{"x", "y", "width", "height", "radius",
    // "kind"}]}]}, as the manifest stores it and the upload sends it.
    QJsonObject payload() const;

    // Reads the JSON form back. Nothing when a key is missing or has the wrong type (atMs must
    // be an integral number); other keys are ignored.
    static std::optional<CaptureLayers> fromJson(const QJsonValue& value);

    bool operator==(const CaptureLayers&) const = default;
};

} // namespace kavo
