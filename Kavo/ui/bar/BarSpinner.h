#pragma once

#include <QTimer>
#include <QWidget>

namespace kavo {

// The small indeterminate progress indicator of the uploading state; it turns only while
// shown.
class BarSpinner : public QWidget {
    Q_OBJECT
public:
    explicit BarSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    bool spinning() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace kavo
