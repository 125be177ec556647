#pragma once

#include <QRectF>
#include <QString>

namespace kavo {

// One line of text found in an image: what it says, where it lies in the image's own pixels
// (top-left origin, the image's real size, whatever scale the recogniser worked at) and how
// sure the recogniser is of it, from 0 to 1.
struct TextObservation {
    QString text;
    QRectF box;
    double confidence = 0;

    bool operator==(const TextObservation&) const = default;
};

} // namespace kavo
