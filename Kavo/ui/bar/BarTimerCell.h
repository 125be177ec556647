#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace kavo {

// The running time of a recording, M:SS after a blinking dot, counted from the capture's
// first frame on the monotonic clock. It ticks only while running and repaints alone.
class BarTimerCell : public QWidget {
    Q_OBJECT
public:
    using Source = std::function<std::optional<std::chrono::nanoseconds>()>;

    // start: the monotonic time of the first frame, none before it; now: the monotonic clock.
    BarTimerCell(Source start, Source now, QWidget* parent = nullptr);

    // Whole seconds from start to now, never below 0; 0 before the first frame.
    static qint64 elapsedSeconds(std::optional<std::chrono::nanoseconds> start, std::chrono::nanoseconds now);
    static QString text(qint64 seconds);
    // The dot blinks with a two-second period.
    static qreal dotOpacity(qint64 seconds);

    // Ticks once at once and then as each second of the recording passes; stopped, it does nothing.
    void setRunning(bool running);
    bool running() const { return m_timer.isActive(); }
    qint64 seconds() const { return m_seconds; }
    QString shownText() const { return text(m_seconds); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();
    int digitWidth() const;

    Source m_start;
    Source m_now;
    QTimer m_timer;
    qint64 m_seconds = 0;
};

} // namespace kavo
