#include "Kavo/ui/main/DemoView.h"

#include "Kavo/platform/task/Clock.h"
#include "Kavo/ui/main/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kavo {

namespace {

const QColor grey(142, 142, 147);
const QColor mint(0, 199, 190);
const QColor mintDeep(0, 168, 160);
const QColor accentFill(10, 132, 255);

constexpr double dotSize = 58;

// The track and the dot, its offset read from the clock at each frame.
class DemoDot final : public QWidget {
public:
    DemoDot(Clock& clock, QWidget* parent)
        : QWidget(parent)
        , m_clock(clock)
    {
        setFixedHeight(int(dotSize));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor trackColour = grey;
        trackColour.setAlphaF(0.12);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), dotSize / 2, dotSize / 2);
        painter.fillPath(track, trackColour);
        const double seconds = double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
        const QRectF dot(DemoView::dotOffset(seconds), 0, dotSize, dotSize);
        QLinearGradient gradient(dot.topLeft(), dot.bottomLeft());
        gradient.setColorAt(0, mint);
        gradient.setColorAt(1, mintDeep);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(dot);
    }

private:
    Clock& m_clock;
};

QLabel* text(QWidget* parent, const QString& content, double size, QFont::Weight weight)
{
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

DemoView::DemoView(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_frame(new QTimer(this))
{
    // The source picker keeps this one of Kavo's windows by its name.
    setObjectName(QStringLiteral("demo"));
    setWindowTitle(tr("Kavo Capture Demo"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    palette.setColor(QPalette::WindowText, Theme::ink());
    setPalette(palette);
    // Minimum equal to maximum: the window manager offers no resize.
    setFixedSize(contentWidth, contentHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 50, 50, 50);
    layout->setSpacing(28);
    layout->addStretch(1);
    layout->addWidget(text(this, QStringLiteral("kavo / capture test"), 28, QFont::Bold));
    layout->addWidget(text(this, tr("A native Linux window, recorded through MCP."), 22, QFont::Normal));
    m_dot = new DemoDot(m_clock, this);
    m_dot->setObjectName(QStringLiteral("dot"));
    layout->addWidget(m_dot);
    m_counter = text(this, counterText(0), 38, QFont::Medium);
    m_counter->setObjectName(QStringLiteral("counter"));
    layout->addWidget(m_counter);
    m_create = new QPushButton(tr("Create demo item"), this);
    m_create->setObjectName(QStringLiteral("createDemoItem"));
    m_create->setAccessibleName(tr("Create demo item"));
    m_create->setDefault(true);
    m_create->setMinimumHeight(34);
    QPalette buttonPalette = m_create->palette();
    buttonPalette.setColor(QPalette::Button, accentFill);
    buttonPalette.setColor(QPalette::ButtonText, Qt::white);
    m_create->setPalette(buttonPalette);
    layout->addWidget(m_create, 0, Qt::AlignLeft);
    auto* note = text(this, tr("Only synthetic content appears in this window."), 13, QFont::Normal);
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, QColor(Theme::ink().red(), Theme::ink().green(), Theme::ink().blue(), 150));
    note->setPalette(notePalette);
    layout->addWidget(note);
    layout->addStretch(1);

    connect(m_create, &QPushButton::clicked, this, [this] {
        ++m_items;
        m_counter->setText(counterText(m_items));
    });
    m_frame->setTimerType(Qt::PreciseTimer);
    m_frame->setInterval(16);
    connect(m_frame, &QTimer::timeout, m_dot, qOverload<>(&QWidget::update));
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

double DemoView::dotOffset(double seconds)
{
    const double remainder = seconds - 4 * std::trunc(seconds / 4);
    return remainder * 0.25 * track;
}

QString DemoView::counterText(qint64 items)
{
    return tr("%1 demo items created").arg(items);
}

bool DemoView::animating() const
{
    return m_frame->isActive();
}

void DemoView::followVisibility()
{
    // Frames cost CPU (on a virtual display, much of it): only while someone can see them.
    const bool seen = isVisible() && !(window()->windowState() & Qt::WindowMinimized);
    if (seen && !m_frame->isActive())
        m_frame->start();
    else if (!seen)
        m_frame->stop();
}

void DemoView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followVisibility();
}

void DemoView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followVisibility();
}

void DemoView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        followVisibility();
}

} // namespace kavo
