#include "Kavo/ui/main/RecordingRow.h"

#include "Kavo/model/Studio.h"
#include "Kavo/platform/Workspace.h"
#include "Kavo/platform/task/Spawn.h"
#include "Kavo/ui/main/PillButton.h"
#include "Kavo/ui/main/PlainLabel.h"
#include "Kavo/ui/main/Symbol.h"
#include "Kavo/ui/main/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace kavo {

namespace {

void colour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

PillButton* button(QWidget* parent, PillKind kind, const QString& title, const char* name)
{
    auto* made = new PillButton(kind, title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setCursor(Qt::PointingHandCursor);
    return made;
}

} // namespace

RecordingRow::RecordingRow(Studio& studio, LocalCapture item, std::function<void()> deleteAction, QWidget* parent)
    : QWidget(parent)
    , m_studio(studio)
    , m_item(std::move(item))
    , m_delete(std::move(deleteAction))
{
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(14);
    // The layout adds no spacing next to a spacer: the gap after the thumbnail is part of it.
    layout->addSpacing(thumbnailWidth + 14);
    setMinimumHeight(thumbnailHeight + 20);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    m_date = PlainLabel::make(QString(), Theme::sans(13, Theme::Weight::medium), Theme::ink(), this);
    m_date->setObjectName(QStringLiteral("date"));
    text->addWidget(m_date);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(6);
    m_state = PlainLabel::make(QString(), Theme::sans(11, Theme::Weight::medium), Theme::muted(), this);
    m_state->setObjectName(QStringLiteral("state"));
    QLabel* separator = PlainLabel::make(QString(), font(), Theme::line(), this);
    separator->setText(QStringLiteral("\u00b7"));
    m_details = PlainLabel::make(QString(), Theme::sans(11), Theme::muted(), this);
    m_details->setObjectName(QStringLiteral("details"));
    meta->addWidget(m_state);
    meta->addWidget(separator);
    meta->addWidget(m_details);
    meta->addStretch(1);
    text->addLayout(meta);
    layout->addLayout(text, 1);

    m_buttons = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The buttons keep room for their focus rings around their faces.
    buttons->setSpacing(12 - PillLook::spill(PillKind::quiet).left() - PillLook::spill(PillKind::quiet).right());
    m_retry = button(m_buttons, PillKind::glass, tr("Retry upload"), "retry");
    m_retry->setAccessibilityLabel(tr("Retry upload"));
    m_retry->setToolTip(tr("Retry upload: send this recording to Kavo again."));
    m_play = button(m_buttons, PillKind::quiet, tr("Play"), "play");
    m_reveal = button(m_buttons, PillKind::quiet, tr("Show in the file manager"), "reveal");
    m_deleteButton = button(m_buttons, PillKind::quiet, tr("Delete"), "delete");
    m_deleteButton->setQuietColor(Theme::danger());
    buttons->addWidget(m_retry);
    buttons->addWidget(m_play);
    buttons->addWidget(m_reveal);
    buttons->addWidget(m_deleteButton);
    m_buttonsOpacity = new QGraphicsOpacityEffect(m_buttons);
    m_buttons->setGraphicsEffect(m_buttonsOpacity);
    layout->addWidget(m_buttons);

    connect(m_retry, &QAbstractButton::clicked, this, [this] { m_studio.retryUpload(m_item); });
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_studio.playLocal(m_item); });
    connect(m_reveal, &QAbstractButton::clicked, this, &RecordingRow::reveal);
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        if (m_delete)
            m_delete();
    });
    // Every state the buttons read: any of them may enable or disable them in every row.
    for (auto changed : {&Studio::busyChanged, &Studio::uploadingChanged, &Studio::connectedChanged,
                         &Studio::recordingChanged, &Studio::pairedChanged, &Studio::serverChanged})
        connect(&m_studio, changed, this, &RecordingRow::sync);
    connect(&m_studio, &Studio::thumbnailsChanged, this, [this] {
        // Only the row whose picture came (or went) is drawn again: a page's decodes arrive
        // one by one, and each would otherwise repaint the whole card.
        const auto image = m_studio.thumbnails().constFind(m_item.id);
        if ((image != m_studio.thumbnails().cend() && !image->isNull() ? image->cacheKey() : 0) != m_thumbnailKey)
            update();
    });
    sync();
}

RecordingRow::State RecordingRow::state(const LocalCapture& item)
{
    switch (item.stage) {
    case LocalCapture::Stage::recording:
    case LocalCapture::Stage::finalizing:
        return {tr("Recording"), Theme::recording()};
    case LocalCapture::Stage::saved:
        return item.serverOrigin ? State{tr("Not uploaded"), Theme::muted()} : State{tr("Saved"), Theme::muted()};
    case LocalCapture::Stage::uploading:
        return {tr("Uploading"), Theme::accent()};
    case LocalCapture::Stage::uploaded:
        return {tr("In your library"), Theme::ready()};
    case LocalCapture::Stage::interrupted:
        return {tr("Interrupted"), Theme::danger()};
    }
    return {};
}

QString RecordingRow::durationText(std::optional<qint64> durationMs)
{
    if (!durationMs || *durationMs < 1)
        return QStringLiteral("\u2014");
    if (*durationMs < 60'000)
        return tr("%1 s").arg(*durationMs / 1000);
    return tr("%1 min %2 s").arg(*durationMs / 60'000).arg((*durationMs / 1000) % 60);
}

QString RecordingRow::detailsText(const LocalCapture& item)
{
    return durationText(item.durationMs) + QStringLiteral(" \u00b7 ") + QString::number(item.width)
        + QStringLiteral("\u00d7") + QString::number(item.height);
}

QString RecordingRow::dateText(const QDateTime& createdAt, const QLocale& locale)
{
    // Qt has no medium date style: the long one without its weekday, with the month abbreviated.
    QString date = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*[,.]?\\s*d{4}"));
    date.remove(weekday);
    date.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = createdAt.toLocalTime();
    return locale.toString(local, date) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}

void RecordingRow::setItem(LocalCapture item)
{
    if (item.id != m_item.id) {
        m_thumbnailKey = 0;
        m_thumbnail = {};
        m_thumbnailAsked = false;
    }
    m_item = std::move(item);
    sync();
}

void RecordingRow::setRoundedEnds(bool top, bool bottom)
{
    m_roundedTop = top;
    m_roundedBottom = bottom;
    update();
}

void RecordingRow::sync()
{
    m_date->setText(dateText(m_item.createdAt));
    const State shown = state(m_item);
    m_state->setText(shown.label);
    colour(m_state, shown.colour);
    m_details->setText(detailsText(m_item));
    const bool retry = m_studio.canRetry(m_item);
    const bool manageable = m_studio.canManageLocal(m_item);
    m_retry->setVisible(retry);
    m_play->setEnabled(manageable);
    m_deleteButton->setEnabled(manageable);
    m_buttonsOpacity->setOpacity(m_hovering || retry ? 1.0 : 0.55);
    update();
}

QRect RecordingRow::thumbnailRect() const
{
    return QRect(16, (height() - thumbnailHeight) / 2, thumbnailWidth, thumbnailHeight);
}

void RecordingRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        // Inside the card's corners of radius 13, so the fill never shows past them.
        constexpr qreal radius = 13;
        const QRectF area = rect();
        QPainterPath fill;
        // Winding: the square halves add to the rounded shape instead of cutting it out.
        fill.setFillRule(Qt::WindingFill);
        fill.addRoundedRect(area, radius, radius);
        if (!m_roundedTop)
            fill.addRect(area.adjusted(0, 0, 0, -area.height() / 2));
        if (!m_roundedBottom)
            fill.addRect(area.adjusted(0, area.height() / 2, 0, 0));
        painter.fillPath(fill.simplified(), Theme::window());
    }

    const QRectF cell = thumbnailRect();
    QPainterPath clip;
    clip.addRoundedRect(cell, 6, 6);
    painter.fillPath(clip, Theme::window());
    const auto image = m_studio.thumbnails().constFind(m_item.id);
    if (image != m_studio.thumbnails().cend() && !image->isNull()) {
        if (m_thumbnailKey != image->cacheKey()) {
            // Scaled to fill once, at the screen's pixel ratio; the excess is cropped by the clip.
            const qreal ratio = devicePixelRatioF();
            const QSize pixels = (cell.size() * ratio).toSize();
            m_thumbnail = QPixmap::fromImage(
                image->scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            m_thumbnail.setDevicePixelRatio(ratio);
            m_thumbnailKey = image->cacheKey();
        }
        const QSizeF drawn = m_thumbnail.deviceIndependentSize();
        painter.save();
        painter.setClipPath(clip);
        painter.drawPixmap(QPointF(cell.center().x() - drawn.width() / 2, cell.center().y() - drawn.height() / 2),
                           m_thumbnail);
        painter.restore();
    } else {
        m_thumbnailKey = 0;
        m_thumbnail = {};
        Symbol::paint(painter, QRectF(cell.center() - QPointF(7, 7), QSizeF(14, 14)), QStringLiteral("film"),
                      Theme::muted());
        // Asked for once the row is on screen, in a turn of its own: the window's first paint
        // is not held up by the decodes starting, nor by their pictures arriving with it.
        if (!m_thumbnailAsked) {
            m_thumbnailAsked = true;
            QTimer::singleShot(0, this, &RecordingRow::requestThumbnail);
        }
    }
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}

void RecordingRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    sync();
}

void RecordingRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    sync();
}

void RecordingRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again, a row whose decode failed tries once more when it is drawn.
    m_thumbnailAsked = false;
}

void RecordingRow::requestThumbnail()
{
    // The model decodes off the GUI thread and keeps the image, so asking again is cheap.
    spawn([studio = QPointer<Studio>(&m_studio), item = m_item]() -> QCoro::Task<void> {
        if (studio)
            co_await studio->thumbnail(item);
    });
}

void RecordingRow::reveal()
{
    // Offered in every state, also while recording or uploading: showing a file changes nothing.
    Workspace* workspace = m_studio.services().workspace;
    if (!workspace)
        return;
    spawn([workspace, file = m_studio.journal().file(m_item)]() -> QCoro::Task<void> {
        co_await workspace->reveal(file);
    });
}

} // namespace kavo
