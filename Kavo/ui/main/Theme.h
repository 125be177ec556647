#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

namespace kavo {

// The one light look of every Kavo window: named colours, the font rule and the palette the
// application runs with whatever the desktop prefers. Colours are sRGB, opaque.
class Theme {
public:
    Theme() = delete;

    static QColor bg() { return {231, 236, 239}; }
    static QColor window() { return {243, 246, 248}; }
    static QColor selected() { return {238, 242, 244}; }
    static QColor ink() { return {34, 49, 59}; }
    static QColor body() { return {75, 91, 102}; }
    static QColor muted() { return {100, 114, 125}; }
    static QColor faint() { return {137, 150, 160}; }
    static QColor line() { return {225, 231, 235}; }
    static QColor hair() { return {237, 241, 243}; }
    static QColor accent() { return {64, 95, 109}; }
    static QColor ready() { return {63, 107, 92}; }
    static QColor recording() { return {211, 107, 89}; }
    static QColor danger() { return {145, 78, 70}; }
    static QColor shadow() { return {44, 70, 84}; }

    // Font weights as callers name them; only two faces exist, so the weight picks one.
    enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

    static inline const QString family = QStringLiteral("IBM Plex Sans");
    // The face a weight draws with: "IBMPlexSans-Medium" from medium up, else "IBMPlexSans-Regular".
    static QString faceName(Weight weight);
    // The face's style name within the family ("Medium" or "Regular").
    static QString styleName(Weight weight);
    // The one font function: size in device-independent pixels (fractions kept). The face by
    // family and style, never synthesised bold; the system sans at the same size when the
    // faces are missing.
    static QFont sans(qreal size, Weight weight = Weight::regular);
    // Point size for a size in device-independent pixels at a logical DPI.
    static qreal pointSize(qreal size, qreal logicalDpi);
    // Whether both faces are registered with the application.
    static bool facesAvailable();

    // The light palette: window, base and text from the colours above, Highlight in accent,
    // dark tooltips and selections excluded.
    static QPalette palette();
    // Registers the faces once, sets Fusion and the light palette, and keeps that palette when
    // the platform announces a palette or theme change. Call once, after the QApplication.
    static void apply(QApplication& application);
    // Registers the embedded faces once; later calls do nothing.
    static void registerFonts();
};

} // namespace kavo
