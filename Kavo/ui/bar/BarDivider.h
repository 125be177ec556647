#pragma once

#include <QWidget>

namespace kavo {

// The bar's separator: a 1 × 22 line.
class BarDivider : public QWidget {
    Q_OBJECT
public:
    explicit BarDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavo
