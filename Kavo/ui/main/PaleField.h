#pragma once

#include <QLineEdit>

namespace kavo {

// The text field: white, rounded, a line stroke, the text in sans 13 ink, padded 10 on the
// sides, at least 32 high; the focus ring while it has focus. A password field shows
// no text and gives none to assistive technology.
class PaleField : public QLineEdit {
    Q_OBJECT

public:
    explicit PaleField(QString placeholder = {}, QWidget* parent = nullptr);

    static constexpr int spill = 3;
    static constexpr qreal radius = 8;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavo
