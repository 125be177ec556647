#pragma once

#include <QJsonObject>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kavo {

// The rules of a recording's window-size preset: the presets, fitting a preset to a display's
// visible area, where the window lands, and the report the agent gets. Pure functions.
class WindowSizing {
public:
    WindowSizing() = delete;

    // The only values of "windowSize" the command loop accepts, as sizes in points.
    static const QMap<QString, QSizeF>& presets();
    static inline const QString defaultPreset = QStringLiteral("1920x1080");

    // The outcome of one request, sent as "desktopWindow".
    struct Report {
        enum class Reason { controlOff, display, notResizable, fittedToScreen, appLimited };

        QString requested;
        int width = 0;
        int height = 0;
        bool resized = false;
        std::optional<Reason> reason;
        std::optional<bool> restored;

        // The raw values the agent reads ("control_off", ...); absent for any other text.
        static QString rawValue(Reason reason);
        static std::optional<Reason> reasonFrom(const QString& raw);
        // "requested", "width", "height", "resized", then "reason" and "restored" when present.
        QJsonObject payload() const;

        bool operator==(const Report&) const = default;
    };

    // The size scaled down (never up, keeping its aspect ratio) to fit the available size,
    // each side rounded down; unchanged when any side is 0 or less.
    static QSizeF fit(const QSizeF& size, const QSizeF& available);
    // The top-left corner of a window of `size` that keeps its corner where it still fits and
    // is pulled left and up just enough to end inside `visible`, never starting outside it.
    static QPointF origin(const QSizeF& size, const QRectF& frame, const QRectF& visible);
    // Widths and heights each within the tolerance.
    static bool close(const QSizeF& a, const QSizeF& b, double tolerance = 2);
    // Both coordinates within the tolerance.
    static bool near(const QPointF& a, const QPointF& b, double tolerance = 2);
    static Report report(const QString& requested, const QSizeF& preset, const QSizeF& target, const QSizeF& before,
                         const QSizeF& after);
};

} // namespace kavo
