#pragma once

#include "Kavo/platform/AXValue.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavo {

// The pure rules an outline read applies to what it reads of an element: its frame, its role
// word, how its title shows. Shared by the reader and its walk, and by the input driver.
class OutlineRules {
public:
    // A point and a size as a rectangle; absent unless both are of those kinds.
    static std::optional<QRectF> rect(const AXValue& position, const AXValue& size);
    // The outline's role word of an element, or absent when it is no target. Static texts,
    // images, groups and the like become targets only when they offer "AXPress", as "button".
    static std::optional<QString> map(const QString& role, const QString& subrole, const QStringList& actions);
    // A title that is an absolute file path shows as its file name; any other stays as it is.
    static QString displayName(const QString& title);
    // The placeholder titles of code editors that expose no text model.
    static bool isEditorHint(const QString& title);
};

} // namespace kavo
