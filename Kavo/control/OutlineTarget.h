#pragma once

#include "Kavo/platform/AXElement.h"

#include <QRectF>
#include <QString>

namespace kavo {

// One addressable element of an outline, found under its "ref_<n>" reference.
struct OutlineTarget {
    AXElement element; // what to act on; for a target found by text recognition, the application
    QRectF frame;      // screen points, when the outline was read
    QString role;      // the outline's role word ("button", "textbox", "menubaritem", ...)
    bool secure = false; // a password field
    QString label;       // the role word and the quoted name, for traces and the action timeline
    bool visual = false; // found by text recognition rather than in the accessibility tree

    bool operator==(const OutlineTarget&) const = default;
};

} // namespace kavo
