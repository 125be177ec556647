#include "Kavo/ui/main/CaptureIndicator.h"

#include "Kavo/capture/Capture.h"
#include "Kavo/model/Studio.h"
#include "Kavo/platform/task/Clock.h"
#include "Kavo/ui/main/DigitCellLabel.h"
#include "Kavo/ui/main/ElidedLabel.h"
#include "Kavo/ui/main/Theme.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo {

CaptureIndicator::CaptureIndicator(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_time(new DigitCellLabel(this))
    , m_source(new ElidedLabel(QString(), this))
    , m_tick(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_time, 0, Qt::AlignHCenter);
    layout->addWidget(m_source, 0, Qt::AlignHCenter);
    m_time->setObjectName(QStringLiteral("runningTime"));
    m_source->setObjectName(QStringLiteral("recordingSource"));
    m_time->setFont(Theme::sans(28, Theme::Weight::medium));
    m_source->setFont(Theme::sans(12));
    m_time->setColor(Theme::ink());
    m_source->setColor(Theme::muted());
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &CaptureIndicator::sync);
    connect(&m_studio, &Studio::recordingSourceChanged, this, &CaptureIndicator::sync);
    connect(&m_studio, &Studio::recordingChanged, this, &CaptureIndicator::sync);
    sync();
}

QString CaptureIndicator::runningTime(std::optional<std::chrono::nanoseconds> started, std::chrono::nanoseconds now)
{
    using namespace std::chrono;
    const qint64 elapsed = started ? std::max<qint64>(duration_cast<seconds>(now - *started).count(), 0) : 0;
    return QStringLiteral("%1:%2").arg(elapsed / 60).arg(elapsed % 60, 2, 10, QLatin1Char('0'));
}

QString CaptureIndicator::runningTime(const Studio& studio)
{
    return runningTime(studio.capture().startedMonotonic(), studio.services().clock.monotonic());
}

std::chrono::milliseconds CaptureIndicator::untilNextSecond(std::optional<std::chrono::nanoseconds> started,
                                                            std::chrono::nanoseconds now)
{
    using namespace std::chrono;
    constexpr milliseconds margin{5};
    if (!started || now < *started)
        return 1s;
    return ceil<milliseconds>(1s - (now - *started) % 1s) + margin;
}

void CaptureIndicator::sync()
{
    m_time->setText(runningTime(m_studio));
    m_source->setText(m_studio.recordingSource());
    if (m_tick->isActive())
        m_tick->start(untilNextSecond(m_studio.capture().startedMonotonic(), m_studio.services().clock.monotonic()));
}

void CaptureIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_tick->start();
    sync();
}

void CaptureIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}

} // namespace kavo
