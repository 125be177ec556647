#pragma once

#include <QRectF>
#include <QString>

namespace kavo {

// A line of text read from the shared window's pixels: its text, trimmed and never empty, and
// its frame in global screen points (top-left origin).
struct RecognizedLine {
    QString text;
    QRectF frame;

    bool operator==(const RecognizedLine&) const = default;
};

} // namespace kavo
