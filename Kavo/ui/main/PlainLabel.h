#pragma once

#include <QString>

class QColor;
class QFont;
class QLabel;
class QWidget;

namespace kavo {

// A QLabel that shows its text as it is (never rich text, never a link) in one font and
// colour: the kit's captions, headings and details.
class PlainLabel {
public:
    PlainLabel() = delete;

    static QLabel* make(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
};

} // namespace kavo
