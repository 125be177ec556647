#pragma once

#include <QWidget>

namespace kavo::fixture {

// An area that draws text and shapes itself, as canvas applications do: none of what it
// shows reaches the accessibility tree, only the recognition of its pixels can read it.
class Canvas : public QWidget {
    Q_OBJECT
public:
    explicit Canvas(QWidget* parent = nullptr);

    static QString drawnText() { return QStringLiteral("Drawn on canvas"); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect m_reported; // the global rectangle last reported
};

} // namespace kavo::fixture
