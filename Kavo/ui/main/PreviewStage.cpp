#include "Kavo/ui/main/PreviewStage.h"

#include "Kavo/model/Studio.h"
#include "Kavo/ui/main/StudioView.h"
#include "Kavo/ui/main/CaptureIndicator.h"
#include "Kavo/ui/main/Shadow.h"
#include "Kavo/ui/main/StudioCard.h"
#include "Kavo/ui/main/Symbol.h"
#include "Kavo/ui/main/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

constexpr qreal cardRadius = 13;
constexpr qreal panelInset = 8;
constexpr qreal stillInset = 22;
constexpr qreal stillRadius = 10;
constexpr int shadowBlur = 14;
constexpr qreal shadowOffset = 6;
constexpr int markSize = 84;
constexpr int dotSize = 16;
constexpr int markSpacing = 14;
constexpr int spinnerSize = 16;
constexpr int spinnerSteps = 12;

QString sizeTip()
{
    return PreviewStage::tr("Video and cursor only. No audio, no control of your computer.");
}

// The stage is decoration for assistive technologies: an interface without a name, children
// or visibility, so neither it nor the running time under it becomes a row.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole)
    {
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override
    {
        QAccessible::State hidden;
        hidden.invisible = true;
        hidden.offscreen = true;
        return hidden;
    }
};

QAccessibleInterface* hiddenStage(const QString& className, QObject* object)
{
    if (className == QLatin1String("kavo::PreviewStage") && object && object->isWidgetType())
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

PreviewStage::PreviewStage(Studio& studio, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_indicator(new CaptureIndicator(studio, this))
    , m_spin(new QTimer(this))
{
    static const bool installed = [] {
        QAccessible::installFactory(&hiddenStage);
        return true;
    }();
    Q_UNUSED(installed);
    setMaximumWidth(maximumWidth);
    setFixedHeight(fixedHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_indicator->hide();
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % spinnerSteps;
        update();
    });
    for (auto changed : {&Studio::previewChanged, &Studio::recordingChanged, &Studio::selectionChanged,
                         &Studio::sourcesChanged, &Studio::previewFailedChanged, &Studio::recordingSourceChanged})
        connect(&m_studio, changed, this, &PreviewStage::sync);
    sync();
}

PreviewStage::Content PreviewStage::contentFor(bool hasPreview, bool recording, bool hasSelection, bool previewFailed)
{
    if (hasPreview && !recording)
        return Content::still;
    if (recording)
        return Content::recording;
    if (hasSelection)
        return previewFailed ? Content::failed : Content::spinner;
    return Content::hint;
}

PreviewStage::Content PreviewStage::content() const
{
    return contentFor(!m_studio.preview().isNull(), m_studio.recording(), m_studio.selectedSource().has_value(),
                      m_studio.previewFailed());
}

bool PreviewStage::hasSourceBar() const
{
    return m_studio.selectedSource().has_value() && !m_studio.recording();
}

QString PreviewStage::sizeText(int width, int height)
{
    return QString::number(width) + QStringLiteral("\u00d7") + QString::number(height);
}

bool PreviewStage::spinnerRunning() const
{
    return m_spin->isActive();
}

QSize PreviewStage::sizeHint() const
{
    return QSize(maximumWidth, fixedHeight);
}

void PreviewStage::sync()
{
    const Content shown = content();
    m_indicator->setVisible(shown == Content::recording);
    if (shown == Content::recording) {
        m_indicator->adjustSize();
        const QSize indicator = m_indicator->sizeHint();
        const int total = markSize + markSpacing + indicator.height();
        const int top = (height() - total) / 2 + markSize + markSpacing;
        m_indicator->setGeometry((width() - indicator.width()) / 2, top, indicator.width(), indicator.height());
    }
    // The spinner turns only while it is on screen.
    if (shown == Content::spinner && isVisible())
        m_spin->start();
    else
        m_spin->stop();
    update();
}

QRectF PreviewStage::stillRect() const
{
    const QImage& image = m_studio.preview();
    const QRectF area = QRectF(rect()).adjusted(stillInset, stillInset, -stillInset, -stillInset);
    if (image.isNull() || area.isEmpty())
        return {};
    QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

QRectF PreviewStage::sourceBarRect() const
{
    const qreal barHeight = 10 + QFontMetricsF(Theme::sans(12, Theme::Weight::medium)).height() + 10;
    return QRectF(0, height() - barHeight, width(), barHeight);
}

QRectF PreviewStage::sizeTextRect() const
{
    if (!hasSourceBar())
        return {};
    const auto source = m_studio.selectedSource();
    const QRectF bar = sourceBarRect();
    const QFontMetricsF metrics(Theme::sans(11));
    const qreal textWidth = metrics.horizontalAdvance(sizeText(source->width, source->height));
    return QRectF(bar.right() - 16 - textWidth, bar.top(), textWidth, bar.height());
}

void PreviewStage::paintStill(QPainter& painter)
{
    const QImage& image = m_studio.preview();
    const qreal ratio = devicePixelRatioF();
    if (image.cacheKey() != m_stillKey || ratio != m_stillRatio) {
        // Once per image: repainting the stage never converts it again.
        m_still = QPixmap::fromImage(image);
        m_still.setDevicePixelRatio(1);
        m_stillKey = image.cacheKey();
        m_stillRatio = ratio;
    }
    const QRectF target = stillRect();
    if (target.isEmpty())
        return;
    QColor shade = Theme::shadow();
    shade.setAlphaF(0.16);
    Shadow::paint(painter, target, stillRadius, shadowBlur, {0, shadowOffset}, shade);
    QPainterPath clip;
    clip.addRoundedRect(target, stillRadius, stillRadius);
    painter.save();
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_still, QRectF(m_still.rect()));
    painter.restore();
}

void PreviewStage::paintMark(QPainter& painter)
{
    const QSize indicator = m_indicator->sizeHint();
    const qreal total = markSize + markSpacing + indicator.height();
    const QPointF centre(width() / 2.0, (height() - total) / 2 + markSize / 2.0);
    QColor halo = Theme::recording();
    halo.setAlphaF(0.12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(centre, markSize / 2.0, markSize / 2.0);
    painter.setBrush(Theme::recording());
    painter.drawEllipse(centre, dotSize / 2.0, dotSize / 2.0);
}

void PreviewStage::paintSpinner(QPainter& painter)
{
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.setBrush(Qt::NoBrush);
    for (int step = 0; step < spinnerSteps; ++step) {
        QColor tick = Theme::muted();
        tick.setAlphaF(0.15 + 0.85 * double((step - m_spinStep + spinnerSteps) % spinnerSteps) / spinnerSteps);
        painter.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * M_PI * step / spinnerSteps;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * (spinnerSize * 0.22), centre + direction * (spinnerSize * 0.5));
    }
}

void PreviewStage::paintHint(QPainter& painter, bool withText)
{
    const QFont text = Theme::sans(13);
    const QFontMetricsF metrics(text);
    constexpr qreal symbol = 28;
    const qreal total = symbol + (withText ? 8 + metrics.height() : 0);
    const qreal top = (height() - total) / 2;
    Symbol::paint(painter, QRectF((width() - symbol) / 2, top, symbol, symbol), QStringLiteral("rectangle.dashed"),
                  Theme::muted());
    if (!withText)
        return;
    painter.setFont(text);
    painter.setPen(Theme::muted());
    painter.drawText(QRectF(0, top + symbol + 8, width(), metrics.height()), Qt::AlignCenter,
                     tr("Select a window or display on the left"));
}

void PreviewStage::paintSourceBar(QPainter& painter)
{
    const auto source = m_studio.selectedSource();
    const QRectF bar = sourceBarRect();
    // Inside the card's own outline, which stays drawn over the bar's ends.
    const QRectF face = QRectF(rect()).marginsRemoved(QMarginsF(StudioCard::spill())).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(face, cardRadius, cardRadius);
    QPainterPath band;
    band.addRect(bar);
    painter.fillPath(card.intersected(band), Qt::white);
    painter.setPen(QPen(Theme::line(), 1));
    painter.drawPath(card);

    const QRectF sizeRect = sizeTextRect();
    painter.setFont(Theme::sans(11));
    painter.setPen(Theme::muted());
    painter.drawText(sizeRect, Qt::AlignVCenter | Qt::AlignRight, sizeText(source->width, source->height));

    const QFont titleFont = Theme::sans(12, Theme::Weight::medium);
    painter.setFont(titleFont);
    painter.setPen(Theme::ink());
    const QRectF titleRect(16, bar.top(), std::max(0.0, sizeRect.left() - 8 - 16), bar.height());
    QString title = source->title;
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));
}

void PreviewStage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn as the kit's card, with the room its shadow needs kept at the edges.
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(StudioCard::spill()));
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, cardRadius, cardRadius);
    QColor faint = Theme::shadow();
    faint.setAlphaF(0.05);
    Shadow::paint(painter, card, cardRadius, 1, {0, 1}, faint);
    painter.fillPath(cardPath, Qt::white);
    painter.setPen(QPen(Theme::line(), 1));
    painter.drawPath(cardPath);

    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(panelInset, panelInset, -panelInset, -panelInset), cardRadius,
                         cardRadius);
    painter.fillPath(panel, Theme::window());

    switch (content()) {
    case Content::still:
        paintStill(painter);
        break;
    case Content::recording:
        paintMark(painter);
        break;
    case Content::spinner:
        paintSpinner(painter);
        break;
    case Content::failed:
        paintHint(painter, false);
        break;
    case Content::hint:
        paintHint(painter, true);
        break;
    }
    if (hasSourceBar())
        paintSourceBar(painter);
}

void PreviewStage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sync();
}

void PreviewStage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sync();
}

void PreviewStage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

bool PreviewStage::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (sizeTextRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), sizeTip(), this, sizeTextRect().toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

PreviewStage* PreviewStage::place(StudioView& view)
{
    return new PreviewStage(view.studio());
}

} // namespace kavo
