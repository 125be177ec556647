#pragma once

#include <QWidget>

#include <chrono>
#include <optional>

class QTimer;

namespace kavo {

class DigitCellLabel;
class ElidedLabel;
class Studio;

// The running time of the current recording over the recorded source's title, redrawn as each
// second of it passes while on screen. The preview stage shows it during a recording; the tray menu, which
// holds no widgets, shows the same text through runningTime().
class CaptureIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CaptureIndicator(Studio& studio, QWidget* parent = nullptr);

    // "m:ss" from the first frame to now, minutes uncapped and no hours; 0:00 before the first
    // frame and for a start point after now. Host-clock times, so a wall-clock step moves nothing.
    static QString runningTime(std::optional<std::chrono::nanoseconds> started, std::chrono::nanoseconds now);
    // The running time of the model's capture on the model's clock.
    static QString runningTime(const Studio& studio);
    // How long until the running time shows its next second, a little past it so that a timer
    // firing then reads the new second; a second while there is no start point or it is ahead.
    // A timer of one second from whenever the view began would show each second up to a second late.
    static std::chrono::milliseconds untilNextSecond(std::optional<std::chrono::nanoseconds> started,
                                                     std::chrono::nanoseconds now);

    // Reads the model again.
    void sync();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Studio& m_studio;
    DigitCellLabel* m_time;
    ElidedLabel* m_source;
    QTimer* m_tick;
};

} // namespace kavo
