#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kavo {

// The launch switches that tune the bar's glass. A switch counts at its first occurrence and
// takes the argument after it; absent, last, or with a value that is not acceptable, it gives
// its default, silently.
class BarSwitches {
public:
    static inline const QString defaultMaterial = QStringLiteral("hudWindow");
    static constexpr double defaultGlassAlpha = 1.0;
    static constexpr double defaultBlur = 8.0;
    static constexpr float defaultTint = 0.35f;

    // The names --material accepts, exactly as written.
    static const QStringList& materials();

    static QString material(const QStringList& arguments);
    static double glassAlpha(const QStringList& arguments);
    static double blur(const QStringList& arguments);
    static float tint(const QStringList& arguments);

    // The argument after the first one equal to name.
    static std::optional<QString> value(const QStringList& arguments, const QString& name);
    // The whole text as a finite number in the C locale's notation: no blanks, units or
    // other text around it.
    static std::optional<double> number(const QString& text);
};

} // namespace kavo
