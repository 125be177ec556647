#pragma once

#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace kavo {

// The overlay timeline of a window recording: where the shared application's windows and
// pop-ups were inside the recorded region, as fractions of that region, sampled whenever the
// set of rectangles changed. It travels in the manifest and in the upload's begin request.
struct CaptureLayers {
    static constexpr int maximumSamples = 2000;
    // Points added around a window on every side of the region recorded for it.
    static constexpr double defaultMargin = 200;
    // Milliseconds between two samplings of the overlay watch.
    static constexpr qint64 defaultInterval = 33;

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

    // A window or pop-up as the overlay watch found it: its frame in global points, its corner
    // radius in points, and "window" or "popup".
    struct Entry {
        QRectF frame;
        double radius = 0;
        QString kind;
    };

    QList<Sample> samples;

    // The region to record for a window: the window grown by the margin on every side, clipped
    // to the display and made integral; the window itself when the grown window misses the
    // display altogether.
    static QRectF region(const QRectF& window, const QRectF& display, double margin = defaultMargin);

    // The entries as fractions of the region, in the given order, rounded to 4 decimals; each
    // frame clipped to the region, and dropped when less than 4 points wide or high remains.
    // The radius is a fraction of the region's width too.
    static QList<Rect> rects(const QList<Entry>& entries, const QRectF& region);

    // Adds a sample when the rectangles differ from the last sample's, while fewer than
    // maximumSamples are held. A change that removes or moves a rectangle happened somewhere
    // within the last interval, so it is stamped one interval early (never before the previous
    // sample, never below 0). Gives whether a sample was added.
    bool note(qint64 atMs, const QList<Rect>& rects, qint64 interval = defaultInterval);

    // The JSON form: {"samples": [{"atMs", "rects": [{"x", "y", "width", "height", "radius",
    // "kind"}]}]}, as the manifest stores it and the upload sends it.
    QJsonObject payload() const;

    // Reads the JSON form back. Nothing when a key is missing or has the wrong type (atMs must
    // be an integral number); other keys are ignored.
    static std::optional<CaptureLayers> fromJson(const QJsonValue& value);

    bool operator==(const CaptureLayers&) const = default;
};

} // namespace kavo
