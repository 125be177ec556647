#include "Kavo/ui/bar/BarTimerCell.h"

#include "Kavo/ui/main/CaptureIndicator.h"
#include "Kavo/ui/main/Theme.h"
#include "Kavo/ui/main/Symbol.h"

#include <QAccessible>
#include <QPainter>

namespace kavo {

namespace {

constexpr int dotSize = 8;
constexpr int spacing = 7;

} // namespace

BarTimerCell::BarTimerCell(Source start, Source now, QWidget* parent)
    : QWidget(parent)
    , m_start(std::move(start))
    , m_now(std::move(now))
{
    setFont(Theme::sans(13, Theme::Weight::medium));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BarTimerCell::tick);
    setAccessibleName(text(0));
}

qint64 BarTimerCell::elapsedSeconds(std::optional<std::chrono::nanoseconds> start, std::chrono::nanoseconds now)
{
    if (!start)
        return 0;
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(now - *start).count());
}

QString BarTimerCell::text(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qreal BarTimerCell::dotOpacity(qint64 seconds)
{
    return seconds % 2 == 0 ? 1.0 : 0.4;
}

void BarTimerCell::setRunning(bool running)
{
    if (!running) {
        m_timer.stop();
        return;
    }
    if (!m_timer.isActive()) {
        m_timer.start();
        tick();
    }
}

void BarTimerCell::tick()
{
    const auto now = m_now ? m_now() : std::nullopt;
    const auto start = m_start ? m_start() : std::nullopt;
    const qint64 seconds = now ? elapsedSeconds(start, *now) : 0;
    if (m_timer.isActive())
        m_timer.start(now ? CaptureIndicator::untilNextSecond(start, *now) : std::chrono::milliseconds(1000));
    const bool wider = text(seconds).size() != text(m_seconds).size();
    m_seconds = seconds;
    setAccessibleName(text(m_seconds));
    if (wider)
        updateGeometry();
    update();
}

int BarTimerCell::digitWidth() const
{
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, fontMetrics().horizontalAdvance(QLatin1Char(digit)));
    return widest;
}

QSize BarTimerCell::sizeHint() const
{
    const QString shown = text(m_seconds);
    const int textWidth = int(shown.size() - 1) * digitWidth() + fontMetrics().horizontalAdvance(QLatin1Char(':'));
    return {dotSize + spacing + textWidth, std::max(dotSize, fontMetrics().height())};
}

void BarTimerCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal middle = height() / 2.0;
    painter.setOpacity(dotOpacity(m_seconds));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::recording());
    painter.drawEllipse(QRectF(0, middle - dotSize / 2.0, dotSize, dotSize));
    painter.setOpacity(1);
    painter.setPen(Theme::ink());
    painter.setFont(font());
    // Tabular digits: each digit in a cell of the widest digit, so the time does not jitter.
    qreal x = dotSize + spacing;
    const int cell = digitWidth();
    for (const QChar c : text(m_seconds)) {
        const int width = c.isDigit() ? cell : fontMetrics().horizontalAdvance(c);
        painter.drawText(QRectF(x, 0, width, height()), Qt::AlignCenter, QString(c));
        x += width;
    }
}

} // namespace kavo
