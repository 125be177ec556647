#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace kavo {

class Clock;

// "Kavo Capture Demo": a harmless window to share and record, with a gliding dot and a
// counter. It knows nothing of the model; the counter starts at 0 in every new window. Its
// size is fixed, so the window manager cannot resize it.
class DemoView : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 720;
    static constexpr int contentHeight = 440;
    static constexpr double track = 620;

    explicit DemoView(Clock& clock, QWidget* parent = nullptr);

    // The dot's offset in points for a wall-clock time in seconds since 1970: 0 at every
    // multiple of 4 s, gliding to just under 620 before the next.
    static double dotOffset(double seconds);
    static QString counterText(qint64 items);

    qint64 items() const { return m_items; }
    // Whether the dot is being moved now (only while the window is shown and not minimised).
    bool animating() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followVisibility();

    Clock& m_clock;
    qint64 m_items = 0;
    QWidget* m_dot;
    QLabel* m_counter;
    QPushButton* m_create;
    QTimer* m_frame;
};

} // namespace kavo
