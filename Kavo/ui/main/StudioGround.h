#pragma once

#include <QWidget>

namespace kavo {

// The window ground of the main and Settings windows: bg with two soft radial glows near
// the top corners. Put the window's content on it.
class StudioGround : public QWidget {
    Q_OBJECT

public:
    explicit StudioGround(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kavo
